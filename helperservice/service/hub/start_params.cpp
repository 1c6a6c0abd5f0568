/*
 * Reads the start body with the JSON library's event interface instead of building a document.
 * parseStartParams wraps the body in counting iterators, and StartParamsReader follows each event,
 * tracking depth, the top container's kind and the current member. It stores path, arg and secret
 * and fails at the first wrong shape, duplicate or bad value. Each failure leaves a message and a
 * byte offset taken from the counter shared with the iterators, and withPosition turns that offset
 * into a line and column.
 */
#include "start_params.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>

namespace helper::hub {

namespace {

// A character iterator that records how many characters the JSON reader has consumed, so that shape
// errors found in the callbacks can name their line and column.
class CountingIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    // consumed points at the caller's counter, so every copy of the iterator that the library
    // makes updates that same counter.
    CountingIterator(const char *position, const char *base, std::size_t *consumed)
        : position_(position), base_(base), consumed_(consumed)
    {
    }
    reference operator*() const
    {
        return *position_;
    }
    CountingIterator &operator++()
    {
        ++position_;
        *consumed_ = static_cast<std::size_t>(position_ - base_);
        return *this;
    }
    CountingIterator operator++(int)
    {
        CountingIterator previous = *this;
        ++*this;
        return previous;
    }
    bool operator==(const CountingIterator &other) const
    {
        return position_ == other.position_;
    }
    bool operator!=(const CountingIterator &other) const
    {
        return position_ != other.position_;
    }

private:
    const char *position_;
    const char *base_;
    std::size_t *consumed_;
};

// Quotes a value for error messages, escaping only '"' and '\': the text a"b becomes "a\"b".
std::string quotedText(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Accepts a port written in plain decimal with no sign, blanks or leading zero: "8080" passes,
// while "0", "080", "+80" and "65536" fail.
bool isDecimalPort(std::string_view text)
{
    if (text.empty() || text.size() > 5 || text.front() == '0')
        return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 65535;
}

enum class Field
{
    path,
    arg,
    secret,
    other
};

// Names are case-sensitive, so "Path" is Field::other and its value is ignored.
Field fieldNamed(std::string_view key)
{
    if (key == "path")
        return Field::path;
    if (key == "arg")
        return Field::arg;
    if (key == "secret")
        return Field::secret;
    return Field::other;
}

const char *fieldName(Field field)
{
    switch (field) {
    case Field::path:
        return "path";
    case Field::arg:
        return "arg";
    case Field::secret:
        return "secret";
    case Field::other:
        break;
    }
    return "";
}

// Checks the shape of the document while the JSON reader walks it: duplicate members are seen here,
// which a finished document would no longer show.
class StartParamsReader final : public nlohmann::json_sax<nlohmann::json>
{
public:
    // consumed is held by reference, so fail() sees how far the iterators have got at the moment
    // of each event.
    StartParamsReader(std::string_view body, const std::size_t &consumed) : body_(body), consumed_(consumed) {}

    std::optional<StartParams> params;
    std::string error;
    std::size_t errorPosition = 0;

    bool null() override
    {
        return scalar("null", std::nullopt);
    }
    bool boolean(bool value) override
    {
        return scalar(std::string("boolean `") + (value ? "true" : "false") + "`", std::nullopt);
    }
    bool number_integer(number_integer_t value) override
    {
        return number("integer `" + std::to_string(value) + "`");
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        return number("integer `" + std::to_string(value) + "`");
    }
    bool number_float(number_float_t, const string_t &text) override
    {
        return number("floating point `" + text + "`");
    }
    bool string(string_t &value) override
    {
        return scalar("string " + quotedText(value), value);
    }
    bool binary(binary_t &) override
    {
        return scalar("byte array", std::nullopt);
    }

    bool start_object(std::size_t) override
    {
        return startContainer(Shape::object, "map");
    }
    bool start_array(std::size_t) override
    {
        return startContainer(Shape::array, "sequence");
    }
    bool end_object() override
    {
        return endContainer();
    }
    bool end_array() override
    {
        return endContainer();
    }

    // Only members of the top object matter, and names inside nested values are ignored. Returning
    // false stops parsing at the first duplicate.
    bool key(string_t &name) override
    {
        if (depth_ != 1)
            return true;
        field_ = fieldNamed(name);
        // A known field that already holds a value is a duplicate: {"path":"a","path":"b"} fails
        // at the second key, while repeated unknown members pass.
        if (field_ != Field::other && slot(field_).has_value())
            return fail(std::string("duplicate field `") + fieldName(field_) + "`");
        return true;
    }

    // Keeps the library's message without its bracketed identifier and its own position, cutting
    // up to the first ": " after "] "; withPosition adds the position again from the byte offset.
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &exception) override
    {
        std::string message = exception.what();
        const std::size_t prefixEnd = message.find("] ");
        const std::size_t colon = message.find(": ", prefixEnd == std::string::npos ? 0 : prefixEnd);
        if (colon != std::string::npos)
            message.erase(0, colon + 2);
        error = message;
        errorPosition = position;
        return false;
    }

private:
    enum class Shape
    {
        none,
        object,
        array
    };

    std::optional<std::string> &slot(Field which)
    {
        switch (which) {
        case Field::path:
            return path_;
        case Field::arg:
            return arg_;
        case Field::secret:
        case Field::other:
            break;
        }
        return secret_;
    }

    bool fail(std::string message)
    {
        error = std::move(message);
        // This is the number of characters read, less the one character read ahead past a number.
        errorPosition = consumed_ - lookahead_;
        return false;
    }

    // The reader has seen one character past a number (unless the body ended): not part of the value.
    bool number(const std::string &unexpected)
    {
        // The last character read lies past the number unless it could belong to one: in {"arg":5}
        // the counter already includes the '}' and the offset drops by one, while in the body "5"
        // nothing is removed.
        const bool pastTheNumber =
            consumed_ > 0 && std::string_view("0123456789+-.eE").find(body_[consumed_ - 1]) == std::string_view::npos;
        lookahead_ = pastTheNumber ? 1 : 0;
        const bool accepted = scalar(unexpected, std::nullopt);
        lookahead_ = 0;
        return accepted;
    }

    // A value directly in the document, the object or the array; `text` holds it when it is a string.
    bool scalar(const std::string &unexpected, const std::optional<std::string> &text)
    {
        // A bare value as the whole document, such as "x" or 5, is refused as not a StartParams.
        if (depth_ == 0)
            return fail("invalid type: " + unexpected + ", expected struct StartParams");
        if (depth_ > 1)
            return true;
        Field target = field_;
        // In the array form the position decides the field: first path, then arg. A third element
        // fails as trailing characters, so a secret cannot be given this way.
        if (shape_ == Shape::array) {
            if (elements_ >= 2)
                return fail("trailing characters");
            target = elements_++ == 0 ? Field::path : Field::arg;
        }
        if (target == Field::other)
            return true;
        // Every known field takes only strings: [1,"2"] fails with "invalid type: integer `1`,
        // expected a string".
        if (!text)
            return fail("invalid type: " + unexpected + ", expected a string");
        if (target == Field::arg && !isDecimalPort(*text))
            return fail("invalid value: " + unexpected + ", expected a decimal port from 1 to 65535");
        if (target == Field::secret && text->find('\0') != std::string::npos)
            return fail("invalid value: a string holding a NUL character, expected a link secret");
        slot(target) = *text;
        return true;
    }

    // Opening the top container fixes the document's shape. Below it, a container is allowed only
    // as the value of an ignored member, and its depth is counted so that its contents are
    // skipped.
    bool startContainer(Shape kind, const char *unexpected)
    {
        if (depth_ == 0) {
            shape_ = kind;
            depth_ = 1;
            return true;
        }
        if (depth_ == 1) {
            if (shape_ == Shape::array) {
                if (elements_ >= 2)
                    return fail("trailing characters");
                return fail(std::string("invalid type: ") + unexpected + ", expected a string");
            }
            if (field_ != Field::other)
                return fail(std::string("invalid type: ") + unexpected + ", expected a string");
        }
        ++depth_;
        return true;
    }

    bool endContainer()
    {
        // Only the close of the top container, back at depth 0, checks completeness.
        if (--depth_ != 0)
            return true;
        if (shape_ == Shape::array) {
            // An array of one string fails as invalid length 1. An object is checked for path
            // before arg, so one that lacks both reports path.
            if (elements_ < 2)
                return fail("invalid length " + std::to_string(elements_) +
                            ", expected struct StartParams with 2 elements");
        } else {
            if (!path_)
                return fail("missing field `path`");
            if (!arg_)
                return fail("missing field `arg`");
        }
        // Both path_ and arg_ are set on every way to this line; secret_ stays empty unless the
        // object held it.
        params = StartParams{*path_, *arg_, secret_};
        return true;
    }

    const std::string_view body_;
    const std::size_t &consumed_;
    std::size_t lookahead_ = 0;
    Shape shape_ = Shape::none;
    int depth_ = 0;
    Field field_ = Field::other;
    std::size_t elements_ = 0;
    std::optional<std::string> path_;
    std::optional<std::string> arg_;
    std::optional<std::string> secret_;
};

std::string withPosition(std::string_view body, std::size_t position, const std::string &message)
{
    position = std::min(position, body.size());
    const std::string_view read = body.substr(0, position);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t lastFeed = read.rfind('\n');
    const std::size_t column = lastFeed == std::string_view::npos ? position : position - lastFeed - 1;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

} // namespace

std::variant<StartParams, std::string> parseStartParams(std::string_view body)
{
    std::size_t consumed = 0;
    StartParamsReader reader(body, consumed);
    const CountingIterator first(body.data(), body.data(), &consumed);
    const CountingIterator last(body.data() + body.size(), body.data(), &consumed);
    const bool complete = nlohmann::json::sax_parse(first, last, &reader);
    if (complete && reader.params)
        return *reader.params;
    if (reader.error.empty())
        reader.error = "unreadable body"; // the reader stopped without saying why
    return withPosition(body, reader.errorPosition, reader.error);
}

} // namespace helper::hub
