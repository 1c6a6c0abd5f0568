#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tamsk {

// Why a call failed, in words fit for the user.
struct Fault
{
    std::string text;
};

// What a call that can fail gives back: its value, or the fault. Test it like a pointer:
//
//   if (auto loaded = engine.apply(configuration); !loaded)
//       report(loaded.fault());
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Fault fault) : state_(std::in_place_index<1>, std::move(fault)) {}

    explicit operator bool() const
    {
        return state_.index() == 0;
    }
    const T &operator*() const &
    {
        return std::get<0>(state_);
    }
    T &operator*() &
    {
        return std::get<0>(state_);
    }
    T &&operator*() &&
    {
        return std::get<0>(std::move(state_));
    }
    const T *operator->() const
    {
        return &std::get<0>(state_);
    }
    T *operator->()
    {
        return &std::get<0>(state_);
    }
    // The fault's text; only for a failed call.
    const std::string &fault() const
    {
        return std::get<1>(state_).text;
    }

private:
    std::variant<T, Fault> state_;
};

template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Fault fault) : fault_(std::move(fault.text)), failed_(true) {}

    explicit operator bool() const
    {
        return !failed_;
    }
    const std::string &fault() const
    {
        return fault_;
    }

private:
    std::string fault_;
    bool failed_ = false;
};

// The form a failure is returned in: `return failure("no configuration");`
inline Fault failure(std::string text)
{
    return Fault{std::move(text)};
}

} // namespace tamsk
