#pragma once

namespace maintenance {

// Writes Vudado.dat in the product's folder unless it exists. True when the file is there afterwards; a definitions
// folder that holds a line break writes none.
bool EnsureLocationFile();

}  // namespace maintenance
