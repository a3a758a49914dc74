#pragma once

#include <string>

// What the predecessor's remover leaves in its install folder: lists, help files and updaters, and the folders.
namespace upgrade {

class COldsweepApp;

enum class CleanTime { BeforeRemover, AfterRemover };

// Deletes the left-over files. Before the remover an empty "DOS" folder goes too; after it the "DOS" folder, the
// install folder and a parent named "Farlook" are removed now, or at the next start while they hold anything.
void CleanInstallFolder(COldsweepApp& app, const std::string& folder, CleanTime when);

}  // namespace upgrade
