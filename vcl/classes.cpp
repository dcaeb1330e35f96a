/*
 * Supplies the component base's out-of-line parts: dispatching an event behind the catch-all, the
 * read error for a bad property value, and TValue's typed reads, each of which turns a value of
 * the wrong kind into that error naming the property.
 */
#include "vcl/classes.h"

#include "vcl/errors.h"

#include <cstdint>

namespace vcl {

void DispatchEvent(const TNotifyEvent& handler, TObject* sender) noexcept {
  if (!handler) return;
  Barrier(false, [&] {
    handler(sender);
    return true;
  });
}

void InvalidValue(std::string_view property, std::string_view detail, std::string_view value) {
  std::string message = "Invalid value for property ";
  message.append(property);
  // With detail and value, WrongKind("Left", "an integer") gives "Invalid value for property Left:
  // an integer expected"; with neither, the message ends at the property name.
  if (!detail.empty() || !value.empty()) message.append(": ").append(detail).append(value);
  throw EReadError(message);
}

namespace {
[[noreturn]] void WrongKind(std::string_view property, const char* expected) {
  InvalidValue(property, expected, " expected");
}
}  // namespace

int TValue::AsInt(std::string_view property) const {
  // The range check keeps a stored 64-bit integer from being narrowed by the cast below:
  // 3000000000 is refused rather than converted.
  if (kind != Kind::Integer || integer < INT32_MIN || integer > INT32_MAX)
    WrongKind(property, "an integer");
  return int(integer);
}

const std::string& TValue::AsString(std::string_view property) const {
  if (kind != Kind::String) WrongKind(property, "a string");
  return text;
}

const std::string& TValue::AsIdent(std::string_view property) const {
  if (kind != Kind::Ident) WrongKind(property, "an identifier");
  return text;
}

bool TValue::AsBool(std::string_view property) const {
  // Only these exact identifiers count: a string "True" or an integer 1 is a read error.
  if (kind == Kind::Ident && text == "True") return true;
  if (kind == Kind::Ident && text == "False") return false;
  WrongKind(property, "True or False");
}

const std::vector<std::string>& TValue::AsSet(std::string_view property) const {
  if (kind != Kind::Set) WrongKind(property, "a set");
  return items;
}

const std::vector<unsigned char>& TValue::AsBinary(std::string_view property) const {
  if (kind != Kind::Binary) WrongKind(property, "binary data");
  return bytes;
}

// The defaults know no name, so every property or event is refused unless a subclass claims it.
bool TComponent::SetProperty(std::string_view, const TValue&) { return false; }

bool TComponent::SetEvent(std::string_view, TNotifyEvent) { return false; }

}  // namespace vcl
