#pragma once
// The base of every component: a name, properties set from a stored description,
// and events bound to handlers of the form by name.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

class TObject {
public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// The modifier keys held down with a key, as bits.
enum TShiftState : unsigned { ssNone = 0, ssShift = 1, ssAlt = 2, ssCtrl = 4 };
// A key pressed in a control: the handler sets key to 0 when it has handled it, so that the
// control does not handle it too.
using TKeyEvent = std::function<void(TObject* sender, unsigned short& key, unsigned shift)>;

// Calls handler (if any) behind the one catch-all (vcl::Barrier): errors go to the error sink.
// Only for a handler that runs with no window procedure on the stack, such as OnCreate;
// one that runs inside a window procedure throws on to that procedure's barrier.
void DispatchEvent(const TNotifyEvent& handler, TObject* sender) noexcept;

// A description that cannot be read: unknown class, property, value or handler.
class EReadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws the read error "Invalid value for property P", followed by ": " detail value when
// either is given. One out-of-line copy for every property's check.
[[noreturn]] void InvalidValue(std::string_view property, std::string_view detail = {},
                               std::string_view value = {});

// One property value as the description spells it.
struct TValue {
  enum class Kind { Integer, String, Ident, Set, Binary };
  Kind kind = Kind::Integer;
  long long integer = 0;
  std::string text;                   // String and Ident
  std::vector<std::string> items;     // Set
  std::vector<unsigned char> bytes;   // Binary

  // Typed reads; a value of another kind is a read error naming the property.
  int AsInt(std::string_view property) const;
  const std::string& AsString(std::string_view property) const;
  const std::string& AsIdent(std::string_view property) const;
  bool AsBool(std::string_view property) const;
  const std::vector<std::string>& AsSet(std::string_view property) const;
  const std::vector<unsigned char>& AsBinary(std::string_view property) const;
};

class TComponent : public TObject {
public:
  TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  virtual const char* ClassName() const = 0;
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Applies one property of the description; returns false for a name this class lacks.
  virtual bool SetProperty(std::string_view name, const TValue& value);
  // Binds one event; returns false for an event this class lacks.
  virtual bool SetEvent(std::string_view name, TNotifyEvent handler);

private:
  std::string name_;
};

}  // namespace vcl
