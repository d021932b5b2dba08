#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct lua_State;

// The part of the Lua 5.1 API that the script layer uses, under the library's own names; extras.h has the rest.
//
// Lua is built as C++, so a Lua error is an exception of a type of its own that runs our destructors on its way. Code
// that can be under a Lua call therefore catches std::exception, never `...`. Texts cross as unchanged bytes.
namespace wayhouse::lua {

enum class LuaValueType {
  TNONE = -1,
  TNIL,
  TBOOLEAN,
  TLIGHTUSERDATA,
  TNUMBER,
  TSTRING,
  TTABLE,
  TFUNCTION,
  TUSERDATA,
  TTHREAD
};

/// "TSTRING"
std::string_view enumerator_name(LuaValueType type);

/// "string", as Lua says it.
std::string_view type_name(LuaValueType type);

using LuaInteger = std::int64_t;
using LuaNumber = double;

inline constexpr int multret = -1;
inline constexpr int globalsindex = -10002;

/// A Lua error that LuaState::protect has caught.
class LuaError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

/// A handle on a state or one of its coroutines. One thread at a time may use a state.
///
/// Whatever allocates may raise a Lua error, because it may run a script's finalizer, and an error outside a protected
/// call ends the process. So such operations belong in a host function or under protect().
class LuaState {
 public:
  explicit LuaState(lua_State* state) : state_(state) {}
  lua_State* raw() const { return state_; }
  bool operator==(const LuaState&) const = default;

  /// Runs `work` on the stack as it stands, in a protected call. A Lua error is thrown as LuaError and empties the
  /// stack.
  void protect(const std::function<void()>& work) const;

  void openlibs() const;

  // These two are protected by themselves, and return Lua's status code.
  int loadstring(const std::string& source) const;
  int pcall(int arguments, int results, int handler_index) const;

  int gettop() const;
  void pop(int count) const;
  void remove(int index) const;
  void pushvalue(int index) const;
  bool checkstack(int room) const;

  LuaValueType luatype(int index) const;
  bool isnil(int index) const { return luatype(index) == LuaValueType::TNIL; }
  bool istable(int index) const { return luatype(index) == LuaValueType::TTABLE; }
  bool isstring(int index) const;  ///< Numbers too.
  bool isnumber(int index) const;  ///< Strings that hold one too.

  // Both give the empty text for what is neither string nor number, and turn a number into a string in its slot.
  std::string tobytestring(int index) const;
  std::string tostring(int index) const;  ///< Up to the first zero byte.

  /// The error value on top as a message, or a placeholder if it has no text.
  std::string error_message() const;

  bool toboolean(int index) const;
  LuaNumber tonumber(int index) const;
  LuaInteger tointeger(int index) const;
  std::size_t objlen(int index) const;

  void pushnil() const;
  void pushboolean(bool value) const;
  void pushnumber(LuaNumber value) const;
  void pushinteger(LuaInteger value) const;
  void pushstring(std::string_view bytes) const;

  void newtable() const;
  void gettable(int index) const;
  void settable(int index) const;
  bool next(int index) const;

  /// Honours an `__index` of the globals. If that fails, as it does in a script that forbids unknown globals, the
  /// value is nil.
  void getglobal(std::string_view name) const;

  /// Passes by any `__newindex`, for the same scripts' sake.
  void setglobal(std::string_view name) const;

 private:
  lua_State* state_;
};

/// A function that Lua can call. It finds its arguments at the indexes from 1 on and returns how many results it has
/// left on top; a negative count raises the value on top as a Lua error, and an exception raises its text.
using LuaCFunction = std::function<int(LuaState)>;

struct HostData;

/// Owns a state and closes it, which releases its host functions.
class OwnedState {
 public:
  /// A state without libraries. Throws std::bad_alloc.
  OwnedState();
  OwnedState(OwnedState&&) noexcept;
  ~OwnedState();

  LuaState get() const { return LuaState(state_.get()); }
  void close() { state_.reset(); }

 private:
  std::unique_ptr<HostData> host_data_;
  std::unique_ptr<lua_State, void (*)(lua_State*)> state_;
};

}  // namespace wayhouse::lua
