/*
 * Compares, at compile time, the number of entries a record's recordFields() returns with the
 * number of data members the record has. hashRecord, readRecord and writeRecord each call
 * listsEveryMember inside a static_assert, so the check runs wherever a record is hashed, read or
 * written. A mismatch never makes the function return false. It stops compilation inside the
 * unused lambda below, so the error always points at the structured binding. Only the counts are
 * compared: which members the field pointers name, and their order, are not checked here.
 */
#pragma once

// A compile-time check that a record's field list names every member, so that none is silently left out of the
// JSON, the text form and the hash. A structured binding with as many names as the record has fields compiles only
// when the record has exactly that many members; a record with a member missing from its list fails with "only N
// names provided for structured binding" and "while 'Type' decomposes into M elements".

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace rec::detail {
// Either returns true or does not compile. It takes no arguments and runs no code, so it can sit
// inside static_assert in any template that needs the guarantee.
template <typename R>
constexpr bool listsEveryMember()
{
    // The count comes from the tuple type alone. decltype does not evaluate recordFields(), so the
    // field descriptors are never built for this check. Each ORVANE_FIELD or ORVANE_REQUIRED line
    // adds one tuple element.
    constexpr std::size_t count = std::tuple_size_v<decltype(R::recordFields())>;
    // The chain below has one branch for each count from 1 to 48. Supporting a larger record takes
    // a new branch with one more name, together with raising this limit. Without the limit, a
    // larger count would match no branch and pass silently.
    static_assert(count <= 48, "a record of more than 48 fields: extend listsEveryMember");
    // With a count of zero no branch binds anything, so nothing would compare the members. The
    // check therefore accepts an empty field list only for a type with no data members. A
    // non-empty struct with an empty list fails here instead of passing silently.
    static_assert(count > 0 || std::is_empty_v<R>, "a record without fields has no members");
    // The lambda is never called and generates no code. It exists so that its body is checked when
    // listsEveryMember<R> is instantiated. Because R is a template parameter, only the branch
    // whose condition is true gets instantiated. Structured binding also needs every non-static
    // data member to be public and declared in the same class, so a record with private members,
    // or with members spread over a class and its base, fails here too.
    [[maybe_unused]] auto bind = [](R &record) {
        // Binding by reference copies nothing and needs no copyable members. [[maybe_unused]]
        // keeps warnings about the unused names quiet. Example: a record with five members and
        // four field lines gets count 4 and reaches the branch binding m0 to m3, which fails
        // because the record decomposes into five elements.
        if constexpr (count == 1) [[maybe_unused]]
            auto &[m0] = record;
        else if constexpr (count == 2) [[maybe_unused]]
            auto &[m0, m1] = record;
        else if constexpr (count == 3) [[maybe_unused]]
            auto &[m0, m1, m2] = record;
        else if constexpr (count == 4) [[maybe_unused]]
            auto &[m0, m1, m2, m3] = record;
        else if constexpr (count == 5) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4] = record;
        else if constexpr (count == 6) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5] = record;
        else if constexpr (count == 7) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6] = record;
        else if constexpr (count == 8) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7] = record;
        else if constexpr (count == 9) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8] = record;
        else if constexpr (count == 10) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9] = record;
        else if constexpr (count == 11) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10] = record;
        else if constexpr (count == 12) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11] = record;
        else if constexpr (count == 13) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12] = record;
        else if constexpr (count == 14) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13] = record;
        else if constexpr (count == 15) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14] = record;
        else if constexpr (count == 16) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15] = record;
        else if constexpr (count == 17) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16] = record;
        else if constexpr (count == 18) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17] = record;
        else if constexpr (count == 19) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18] = record;
        else if constexpr (count == 20) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19] = record;
        else if constexpr (count == 21) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20] =
                record;
        else if constexpr (count == 22) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21] =
                record;
        else if constexpr (count == 23) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22] = record;
        else if constexpr (count == 24) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23] = record;
        else if constexpr (count == 25) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24] = record;
        else if constexpr (count == 26) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25] = record;
        else if constexpr (count == 27) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26] = record;
        else if constexpr (count == 28) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27] = record;
        else if constexpr (count == 29) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28] = record;
        else if constexpr (count == 30) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29] = record;
        else if constexpr (count == 31) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30] = record;
        else if constexpr (count == 32) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31] = record;
        else if constexpr (count == 33) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32] = record;
        else if constexpr (count == 34) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33] = record;
        else if constexpr (count == 35) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34] = record;
        else if constexpr (count == 36) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35] = record;
        else if constexpr (count == 37) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36] = record;
        else if constexpr (count == 38) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37] = record;
        else if constexpr (count == 39) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38] = record;
        else if constexpr (count == 40) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39] = record;
        else if constexpr (count == 41) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40] =
                record;
        else if constexpr (count == 42) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41] =
                record;
        else if constexpr (count == 43) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41,
                   m42] = record;
        else if constexpr (count == 44) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41,
                   m42, m43] = record;
        else if constexpr (count == 45) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41,
                   m42, m43, m44] = record;
        else if constexpr (count == 46) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41,
                   m42, m43, m44, m45] = record;
        else if constexpr (count == 47) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41,
                   m42, m43, m44, m45, m46] = record;
        else if constexpr (count == 48) [[maybe_unused]]
            auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21,
                   m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41,
                   m42, m43, m44, m45, m46, m47] = record;
    };
    // Reached only when the static_asserts and the chosen binding have all compiled, so the value
    // callers assert on is always true.
    return true;
}
} // namespace rec::detail
