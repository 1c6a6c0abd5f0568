/*
 * Checks LookupFlights, which lets concurrent lookups of one key share a single run: the first
 * joiner starts it and later joiners wait for its result. Everything runs on one io_context. Each
 * run is held at a timer gate until open() or a cancellation, and the fixture records runs,
 * values, copies and errors. The tests show that one result serves every joiner and that
 * cancelling the joiner doing the run hands it to a waiting one. They also show that an exception
 * reaches all joiners.
 */
#include "net/io/lookup_flights.h"

#include <gtest/gtest.h>

using namespace tamsk::net;

namespace {

// A value that counts its copies.
struct Counted
{
    explicit Counted(int value, int &copies) : value(value), copies(&copies) {}
    // Only copies bump the shared counter. Moves are defaulted and go uncounted, so a moved result
    // can be told apart from a copied one.
    Counted(const Counted &other) : value(other.value), copies(other.copies)
    {
        ++*copies;
    }
    Counted(Counted &&) = default;
    Counted &operator=(const Counted &other)
    {
        value = other.value;
        copies = other.copies;
        ++*copies;
        return *this;
    }
    Counted &operator=(Counted &&) = default;

    int value;
    int *copies;
};

// Requests for one key on one thread, each with a run that waits until open() and then gives its value.
struct Requests
{
    asio::io_context io;
    // A timer set to the largest time point never fires by itself, so a wait on it ends only
    // through cancel().
    asio::steady_timer gate{io, Clock::time_point::max()};
    LookupFlights<Counted> flights;
    const std::string key = "key";
    bool opened = false;
    int runs = 0;
    int copies = 0;
    std::vector<int> values;
    std::vector<error_code> errors;

    template <typename Token>
    void start(int value, Token token)
    {
        // Each request captures its own value, but only the run actually started produces one, so
        // the values seen show which request ran.
        auto request = [this, value]() -> awaitable<void> {
            const auto run = [this, value]() -> awaitable<Counted> {
                ++runs;
                if (!opened)
                    co_await gate.async_wait(asTuple);  // ended by open() or by a cancellation
                co_await asio::post(io, use_awaitable); // throws if this request was cancelled
                co_return Counted(value, copies);
            };
            try {
                // Requests are spawned in order and join before their first suspension. The first
                // started request supplies the run, as the value 10 in the first test shows.
                auto joined = flights.join(key, run);
                auto result = co_await std::move(joined);
                values.push_back(result.value);
            } catch (const system_error &e) {
                errors.push_back(e.code());
            }
        };
        asio::co_spawn(io, request, token);
    }
    void open()
    {
        // Setting opened before cancelling lets a run started afterwards skip the gate instead of
        // waiting forever.
        opened = true;
        gate.cancel();
    }
};

TEST(LookupFlights, OneRunServesEveryRequestAndOnlyTheExtraReadersCopy)
{
    for (int requests : {1, 2, 5}) {
        Requests test;
        for (int i = 0; i < requests; ++i)
            test.start(i + 10, asio::detached);
        // open() is posted after the starts, so every request has joined before the gate lifts.
        asio::post(test.io, [&] { test.open(); });
        test.io.run();
        EXPECT_EQ(test.runs, 1);
        EXPECT_EQ(test.values, std::vector<int>(requests, 10)) << requests << " requests";
        EXPECT_EQ(test.copies, requests - 1) << "the run's value is moved to one reader, copied for the others";
        EXPECT_EQ(test.flights.inFlight(), 0u);
    }
}

TEST(LookupFlights, WhenTheRunningRequestIsCancelledAWaitingOneRunsItAnew)
{
    Requests test;
    asio::cancellation_signal cancel;
    test.start(1, asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    test.start(2, asio::detached);
    test.start(3, asio::detached);
    asio::post(test.io, [&] {
        // The first request is cancelled while its run waits at the gate, and the gate is then
        // opened. Request 2 starts a second run, which request 3 shares.
        cancel.emit(asio::cancellation_type::terminal);
        test.open();
    });
    test.io.run();
    EXPECT_EQ(test.errors, std::vector<error_code>{asio::error::operation_aborted});
    EXPECT_EQ(test.values, (std::vector<int>{2, 2})) << "the first waiting request ran it, the other shared that";
    EXPECT_EQ(test.runs, 2);
    EXPECT_EQ(test.flights.inFlight(), 0u);
}

TEST(LookupFlights, AnErrorReachesEveryRequest)
{
    asio::io_context io;
    LookupFlights<int> flights;
    const std::string key = "key";
    asio::steady_timer gate{io, Clock::time_point::max()};
    int runs = 0;
    std::vector<std::string> failures;
    const auto run = [&]() -> awaitable<int> {
        ++runs;
        co_await gate.async_wait(asTuple);
        throw std::runtime_error("no answer");
    };
    for (int i = 0; i < 3; ++i)
        asio::co_spawn(
            io,
            [&]() -> awaitable<void> {
                try {
                    auto joined = flights.join(key, run);
                    co_await std::move(joined);
                } catch (const std::runtime_error &e) {
                    failures.push_back(e.what());
                }
            },
            asio::detached);
    // Cancelling the gate ends the wait, after which the run throws.
    asio::post(io, [&] { gate.cancel(); });
    io.run();
    EXPECT_EQ(runs, 1);
    // Three failures from a single run: the error is delivered to every joiner, not only to the
    // one that ran it.
    EXPECT_EQ(failures, std::vector<std::string>(3, "no answer"));
}

} // namespace
