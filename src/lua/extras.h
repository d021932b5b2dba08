#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lua/stack_value.h"
#include "lua/state.h"

// The rest of the Lua 5.1 API, for host functions yet to be written. The program itself uses only what replaces
// os.execute. Each function is the library's function of the same name unless it says otherwise.
namespace wayhouse::lua {

using CFunction = int (*)(lua_State*);

inline constexpr int registryindex = -10000;
inline constexpr int environindex = -10001;
constexpr int upvalueindex(int position) { return globalsindex - position; }

enum class GCCONTROL { GCSTOP, GCRESTART, GCCOLLECT, GCCOUNT, GCCOUNTB, GCSTEP, GCSETPAUSE, GCSETSTEPMUL };

// States, chunks and calls

LuaState newthread(LuaState lua);
CFunction atpanic(LuaState lua, CFunction handler);
int load(LuaState lua, std::string_view source, const std::string& chunk_name);
int loadfile(LuaState lua, const std::string& path);  ///< Throws if the file cannot be read.
std::string dump(LuaState lua);
inline int call(LuaState lua, int arguments, int results) { return lua.pcall(arguments, results, 0); }  ///< Protected.
int cpcall(LuaState lua, CFunction function, void* data);
int resume(LuaState lua, int arguments);
int yield(LuaState lua, int results);
int status(LuaState lua);
int gc(LuaState lua, GCCONTROL what, int data);

// The stack

void settop(LuaState lua, int index);
void insert(LuaState lua, int index);
void replace(LuaState lua, int index);
void xmove(LuaState from, LuaState to, int count);
void concat(LuaState lua, int count);

// Types, comparisons and values

inline bool isboolean(LuaState lua, int index) { return lua.luatype(index) == LuaValueType::TBOOLEAN; }
inline bool islightuserdata(LuaState lua, int index) { return lua.luatype(index) == LuaValueType::TLIGHTUSERDATA; }
inline bool isfunction(LuaState lua, int index) { return lua.luatype(index) == LuaValueType::TFUNCTION; }
inline bool isthread(LuaState lua, int index) { return lua.luatype(index) == LuaValueType::TTHREAD; }
bool iscfunction(LuaState lua, int index);
bool isuserdata(LuaState lua, int index);
bool equal(LuaState lua, int first, int second);
bool rawequal(LuaState lua, int first, int second);
bool lessthan(LuaState lua, int first, int second);

CFunction tocfunction(LuaState lua, int index);
void* touserdata(LuaState lua, int index);
LuaState tothread(LuaState lua, int index);
const void* topointer(LuaState lua, int index);

void pushcclosure(LuaState lua, CFunction function, int upvalues);
inline void pushcfunction(LuaState lua, CFunction function) { pushcclosure(lua, function, 0); }
void pushlightuserdata(LuaState lua, void* pointer);
bool pushthread(LuaState lua);

// Tables, metatables, environments and upvalues

void createtable(LuaState lua, int array_size, int hash_size);
void getfield(LuaState lua, int index, const std::string& key);
void setfield(LuaState lua, int index, const std::string& key);
void rawget(LuaState lua, int index);
void rawset(LuaState lua, int index);
void rawgeti(LuaState lua, int index, int key);
void rawseti(LuaState lua, int index, int key);
void registercfunction(LuaState lua, std::string_view name, CFunction function);  ///< lua_register

/// luaL_optstring without a default: none for nil or a missing argument. Any other kind but a number raises a Lua
/// error.
std::optional<std::string> optstring(LuaState lua, int index);

/// Pushes `a.b.c`. Empty parts are dropped; a name without any throws InternalError.
void getdottedglobal(LuaState lua, std::string_view name);

bool getmetatable(LuaState lua, int index);
void setmetatable(LuaState lua, int index);
int newmetatable(LuaState lua, const std::string& name);
void getfenv(LuaState lua, int index);
int setfenv(LuaState lua, int index);
std::string getupvalue(LuaState lua, int function_index, int position);  ///< Empty if there is none.
std::string setupvalue(LuaState lua, int function_index, int position);
void* newuserdata(LuaState lua, std::size_t size);

// Host functions behind the library's three kinds of C entry point. Each lives until freecfunction.

template <typename Function>
using EntryPoint = std::shared_ptr<const Function>;
using Reader = std::function<std::string_view()>;  ///< The next piece of a chunk; empty at its end.
using Writer = std::function<void(std::string_view)>;

inline EntryPoint<LuaCFunction> makecfunction(LuaCFunction function) {
  return std::make_shared<LuaCFunction>(std::move(function));
}
inline EntryPoint<Reader> makereader(Reader reader) { return std::make_shared<Reader>(std::move(reader)); }
inline EntryPoint<Writer> makewriter(Writer writer) { return std::make_shared<Writer>(std::move(writer)); }

template <typename Function>
void freecfunction(EntryPoint<Function>& entry) {
  entry.reset();
}

/// Pushes a value of the type "function". Calling it after freecfunction is a Lua error.
void pushcfunction(LuaState lua, const EntryPoint<LuaCFunction>& entry);
int load(LuaState lua, EntryPoint<Reader> reader, const std::string& chunk_name);
int dump(LuaState lua, EntryPoint<Writer> writer);

// Further host types

using Nil = std::monostate;

namespace detail {
inline Nil to_nil(LuaState /*lua*/, int /*index*/) { return {}; }
inline void push_nil(LuaState lua, Nil /*value*/) { lua.pushnil(); }
inline void push_own_thread(LuaState lua, LuaState /*value*/) { pushthread(lua); }
inline void push_plain_cfunction(LuaState lua, CFunction function) { pushcfunction(lua, function); }
}  // namespace detail

template <>
struct StackValue<Nil> : StackValueOf<Nil, LuaValueType::TNIL, &LuaState::isnil, detail::to_nil, detail::push_nil> {};
template <>
struct StackValue<bool>
    : StackValueOf<bool, LuaValueType::TBOOLEAN, isboolean, &LuaState::toboolean, &LuaState::pushboolean> {};
template <>
struct StackValue<int>
    : StackValueOf<int, LuaValueType::TNUMBER, &LuaState::isnumber, &LuaState::tointeger, &LuaState::pushinteger> {};
template <>
struct StackValue<LuaNumber>
    : StackValueOf<LuaNumber, LuaValueType::TNUMBER, &LuaState::isnumber, &LuaState::tonumber, &LuaState::pushnumber> {
};
template <>
struct StackValue<void*> : StackValueOf<void*, LuaValueType::TUSERDATA, isuserdata, touserdata, pushlightuserdata> {};
template <>
struct StackValue<LuaState>
    : StackValueOf<LuaState, LuaValueType::TTHREAD, isthread, tothread, detail::push_own_thread> {};
template <>
struct StackValue<CFunction>
    : StackValueOf<CFunction, LuaValueType::TFUNCTION, iscfunction, tocfunction, detail::push_plain_cfunction> {};

// Calling a script's function. Its error is thrown as a UserError.

namespace detail {

void call_or_throw(LuaState lua, int arguments, int results);
[[noreturn]] void reject_result(LuaValueType expected, LuaValueType actual);

template <typename... Arguments>
void call_global(LuaState lua, int results, std::string_view dotted_name, const Arguments&... arguments) {
  getdottedglobal(lua, dotted_name);
  (StackValue<Arguments>::push(lua, arguments), ...);
  call_or_throw(lua, sizeof...(arguments), results);
}

}  // namespace detail

template <typename... Arguments>
void callglobalproc(LuaState lua, std::string_view dotted_name, const Arguments&... arguments) {
  detail::call_global(lua, 0, dotted_name, arguments...);
}

template <typename Result, typename... Arguments>
Result callglobalfunc(LuaState lua, std::string_view dotted_name, const Arguments&... arguments) {
  detail::call_global(lua, 1, dotted_name, arguments...);
  auto result = peek<Result>(lua, -1);
  const auto type = lua.luatype(-1);
  lua.pop(1);
  if (!result) detail::reject_result(StackValue<Result>::luaTypeOf, type);
  return *std::move(result);
}

}  // namespace wayhouse::lua
