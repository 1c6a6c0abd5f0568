#pragma once

#include <QString>

#include <exception>

// The text form of an error for logs and messages: what() of a standard exception, else "unknown error".
QString errorText(const std::exception_ptr &error);
