/*
 * Gives C++ callers the Lua C API through `LuaState`, largely as one-line forwards that change
 * only the types. Readers, writers and host functions are C++ callables, and small C functions
 * with the signatures that Lua expects carry its calls over to them. The forwards keep the stack
 * effects of the Lua functions, so the caller has to balance the stack.
 */
#include "lua/extras.h"

#include <utility>

#include <fmt/core.h>
#include <lua.hpp>

#include "base/errors.h"
#include "base/strings.h"
#include "lua/host_function.h"
#include "platform/files.h"

namespace wayhouse::lua {
namespace {

// These constants go to the library as they are, so they must have its values; a mismatch stops
// the build.
static_assert(registryindex == LUA_REGISTRYINDEX && environindex == LUA_ENVIRONINDEX);
static_assert(static_cast<int>(GCCONTROL::GCSETSTEPMUL) == LUA_GCSETSTEPMUL);

std::string text_or_empty(const char* text) { return text ? text : ""; }

int call_first_upvalue(lua_State* state) {
  // With two arguments the stack becomes function, first, second; the top is 3, so 2 are passed.
  // The call consumes all three, and what is left is exactly the results to return.
  lua_pushvalue(state, upvalueindex(1));
  lua_insert(state, 1);
  lua_call(state, lua_gettop(state) - 1, multret);
  return lua_gettop(state);
}

const char* read_piece(lua_State* /*state*/, void* reader, std::size_t* size) {
  // `reader` is the address of the entry point held by `load`, hence the two dereferences. Lua
  // uses the bytes after this returns, so they must outlive the call. An empty piece ends the
  // source.
  const auto piece = (**static_cast<EntryPoint<Reader>*>(reader))();
  *size = piece.size();
  return piece.data();
}

int write_piece(lua_State* /*state*/, const void* bytes, std::size_t size, void* writer) {
  (**static_cast<EntryPoint<Writer>*>(writer))({static_cast<const char*>(bytes), size});
  // Anything but 0 would make Lua stop dumping.
  return 0;
}

}  // namespace

// The new thread is left on the stack of `lua`. It is garbage collected like other values, so it
// has to stay reachable from Lua while the handle is in use.
LuaState newthread(LuaState lua) { return LuaState(lua_newthread(lua.raw())); }
CFunction atpanic(LuaState lua, CFunction handler) { return lua_atpanic(lua.raw(), handler); }
int loadfile(LuaState lua, const std::string& path) { return load(lua, platform::read_file(path), path); }
int cpcall(LuaState lua, CFunction function, void* data) { return lua_cpcall(lua.raw(), function, data); }
int resume(LuaState lua, int arguments) { return lua_resume(lua.raw(), arguments); }
int yield(LuaState lua, int results) { return lua_yield(lua.raw(), results); }
int status(LuaState lua) { return lua_status(lua.raw()); }
int gc(LuaState lua, GCCONTROL what, int data) { return lua_gc(lua.raw(), static_cast<int>(what), data); }

int load(LuaState lua, std::string_view source, const std::string& chunk_name) {
  // The first call hands out the whole source and leaves an empty view, so the second call ends
  // it.
  return load(lua, makereader([&] { return std::exchange(source, {}); }), chunk_name);
}

// Takes the function on top of the stack and leaves it there. The status is not passed on: for a C
// function nothing is written and the result is empty.
std::string dump(LuaState lua) {
  std::string chunk;
  dump(lua, makewriter([&](std::string_view piece) { chunk += piece; }));
  return chunk;
}

void settop(LuaState lua, int index) { lua_settop(lua.raw(), index); }
void insert(LuaState lua, int index) { lua_insert(lua.raw(), index); }
void replace(LuaState lua, int index) { lua_replace(lua.raw(), index); }
void xmove(LuaState from, LuaState to, int count) { lua_xmove(from.raw(), to.raw(), count); }
void concat(LuaState lua, int count) { lua_concat(lua.raw(), count); }

bool iscfunction(LuaState lua, int index) { return lua_iscfunction(lua.raw(), index) != 0; }
bool isuserdata(LuaState lua, int index) { return lua_isuserdata(lua.raw(), index) != 0; }
bool equal(LuaState lua, int first, int second) { return lua_equal(lua.raw(), first, second) != 0; }
bool rawequal(LuaState lua, int first, int second) { return lua_rawequal(lua.raw(), first, second) != 0; }
bool lessthan(LuaState lua, int first, int second) { return lua_lessthan(lua.raw(), first, second) != 0; }

CFunction tocfunction(LuaState lua, int index) { return lua_tocfunction(lua.raw(), index); }
void* touserdata(LuaState lua, int index) { return lua_touserdata(lua.raw(), index); }
LuaState tothread(LuaState lua, int index) { return LuaState(lua_tothread(lua.raw(), index)); }
const void* topointer(LuaState lua, int index) { return lua_topointer(lua.raw(), index); }

void pushcclosure(LuaState lua, CFunction function, int upvalues) { lua_pushcclosure(lua.raw(), function, upvalues); }
void pushlightuserdata(LuaState lua, void* pointer) { lua_pushlightuserdata(lua.raw(), pointer); }
bool pushthread(LuaState lua) { return lua_pushthread(lua.raw()) != 0; }

void createtable(LuaState lua, int array_size, int hash_size) { lua_createtable(lua.raw(), array_size, hash_size); }
void getfield(LuaState lua, int index, const std::string& key) { lua_getfield(lua.raw(), index, key.c_str()); }
void setfield(LuaState lua, int index, const std::string& key) { lua_setfield(lua.raw(), index, key.c_str()); }
void rawget(LuaState lua, int index) { lua_rawget(lua.raw(), index); }
void rawset(LuaState lua, int index) { lua_rawset(lua.raw(), index); }
void rawgeti(LuaState lua, int index, int key) { lua_rawgeti(lua.raw(), index, key); }
void rawseti(LuaState lua, int index, int key) { lua_rawseti(lua.raw(), index, key); }

void registercfunction(LuaState lua, std::string_view name, CFunction function) {
  pushcfunction(lua, function);
  lua.setglobal(name);
}

std::optional<std::string> optstring(LuaState lua, int index) {
  // Nil or no argument gives null; any other value that is neither a string nor a number raises a
  // Lua error.
  const char* text = luaL_optstring(lua.raw(), index, nullptr);
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

void getdottedglobal(LuaState lua, std::string_view name) {
  auto parts = base::split(name, '.');
  std::erase(parts, "");
  if (parts.empty()) throw base::InternalError(fmt::format("Not the name of a global: {}", name));
  lua.pushvalue(globalsindex);
  for (const auto part : parts) {
    getfield(lua, -1, std::string(part));
    // Drops the table just searched, so one value is left after every step: for "a.b" first the
    // globals, then `a`, then `b`.
    lua.remove(-2);
  }
}

bool getmetatable(LuaState lua, int index) { return lua_getmetatable(lua.raw(), index) != 0; }
void setmetatable(LuaState lua, int index) { lua_setmetatable(lua.raw(), index); }
int newmetatable(LuaState lua, const std::string& name) { return luaL_newmetatable(lua.raw(), name.c_str()); }
void getfenv(LuaState lua, int index) { lua_getfenv(lua.raw(), index); }
int setfenv(LuaState lua, int index) { return lua_setfenv(lua.raw(), index); }
void* newuserdata(LuaState lua, std::size_t size) { return lua_newuserdata(lua.raw(), size); }

// Empty if there is no such upvalue, and then nothing is pushed. A C function's upvalues have
// empty names too, so the text alone does not tell the two cases apart.
std::string getupvalue(LuaState lua, int function_index, int position) {
  return text_or_empty(lua_getupvalue(lua.raw(), function_index, position));
}

std::string setupvalue(LuaState lua, int function_index, int position) {
  return text_or_empty(lua_setupvalue(lua.raw(), function_index, position));
}

void pushcfunction(LuaState lua, const EntryPoint<LuaCFunction>& entry) {
  // The callable holds only a weak reference, so the caller has to keep `entry` alive for as long
  // as scripts may call it; later calls throw.
  pushimportedfunction(lua, [weak = std::weak_ptr(entry)](LuaState caller) {
    const auto function = weak.lock();
    if (!function) throw base::InternalError("The function has been released");
    return (*function)(caller);
  });
  // Takes the imported function off the stack as the upvalue, so that what remains is a C function
  // in Lua's eyes.
  pushcclosure(lua, call_first_upvalue, 1);
}

int load(LuaState lua, EntryPoint<Reader> reader, const std::string& chunk_name) {
  // `reader` is held by value, so it lives until `lua_load` returns, and that is as long as its
  // address is used.
  return lua_load(lua.raw(), read_piece, &reader, chunk_name.c_str());
}

int dump(LuaState lua, EntryPoint<Writer> writer) { return lua_dump(lua.raw(), write_piece, &writer); }

void detail::call_or_throw(LuaState lua, int arguments, int results) {
  if (call(lua, arguments, results) == 0) return;
  const auto message = peek<std::string>(lua, -1);
  if (!message) throw base::InternalError("The script's error is not a string");
  // The text is already in `message`, so the error can leave the stack before the throw.
  lua.pop(1);
  throw base::UserError(*message);
}

void detail::reject_result(LuaValueType expected, LuaValueType actual) {
  throw base::UserError(
      fmt::format("Incorrect result type ({} expected, got {})", type_name(expected), type_name(actual)));
}

}  // namespace wayhouse::lua
