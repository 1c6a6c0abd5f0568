#pragma once

#include <stdexcept>

// Thrown into a wait for an asynchronous cell when the cell, or its whole container, went away meanwhile,
// and by a reference whose computation is over.
class CellDisposedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
