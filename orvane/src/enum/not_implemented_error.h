#pragma once

#include <stdexcept>
#include <string>

// An input the application does not handle, such as a proxy-group kind it has no support for.
class NotImplementedError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};
