#pragma once

// What happens to a cell once nothing watches or listens to it any more.
enum class Lifetime
{
    // The cell, its notifier and its value stay until the container goes away.
    keepAlive,
    // The container drops the cell on the next turn of the event loop; the next use starts it afresh.
    autoDispose,
};
