#pragma once

namespace maintenance {

// Writes Vudado.dat in the product's folder unless it exists. True when the file is there afterwards.
bool EnsureLocationFile();

}  // namespace maintenance
