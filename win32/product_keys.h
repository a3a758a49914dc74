#pragma once

// The keys under HKEY_LOCAL_MACHINE that the product keeps and several deliverables read.
namespace win32 {

inline constexpr char kInstalledAppsKey[] = "SOFTWARE\\Veltrano\\InstalledApps";
inline constexpr char kSharedUsageKey[] = "SOFTWARE\\Veltrano\\SharedUsage";
inline constexpr char kProductKey[] = "SOFTWARE\\Brisa\\Farlook\\Pestguard6\\CurrentVersion";

}  // namespace win32
