#pragma once

// The result of a sign-in; the token it brought is already stored.
struct BffLoginResult
{
    bool operator==(const BffLoginResult &) const = default;
};
