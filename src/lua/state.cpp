/*
 * Implements LuaState over the Lua C API. A state is created with its HostData as the allocator's
 * user data, so a C function can get back to that object from a bare lua_State. LuaState::protect
 * relies on this to hand a C++ closure to a runner, which the OwnedState constructor has put in
 * the registry beforehand.
 */
#include "lua/state.h"

#include <array>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "lua/host_data.h"

namespace wayhouse::lua {
namespace {

static_assert(multret == LUA_MULTRET && globalsindex == LUA_GLOBALSINDEX);
static_assert(static_cast<int>(LuaValueType::TNONE) == LUA_TNONE &&
              static_cast<int>(LuaValueType::TTHREAD) == LUA_TTHREAD);

constexpr const char* no_message = "(error object is not a string)";

// Lua asks for size 0 to free a block and passes a null block for a new one, which realloc treats
// as malloc. A null result for a nonzero size makes Lua raise its memory error.
void* allocate(void* /*host_data*/, void* block, std::size_t /*old_size*/, std::size_t size) {
  if (size > 0) return std::realloc(block, size);
  std::free(block);
  return nullptr;
}

// Takes the pointer and clears it before running, so the work runs once and a nested protect can
// set its own. Returning the full stack height hands everything the work left back as results.
int run_protected_work(lua_State* state) {
  if (const auto* work = std::exchange(HostData::of(state).protected_work, nullptr)) (*work)();
  return lua_gettop(state);
}

int look_up_global(lua_State* state) {
  lua_gettable(state, LUA_GLOBALSINDEX);
  return 1;
}

// Pushing a C function allocates, which protect() may not do before it is protected. So the function waits in the
// registry, under the address of the host data.
int store_work_runner(lua_State* state) {
  // lua_cpcall has put the host data's address at index 1 as a light userdata; with the function
  // above it, rawset finds its key and value.
  lua_pushcfunction(state, run_protected_work);
  lua_rawset(state, LUA_REGISTRYINDEX);
  return 0;
}

}  // namespace

std::string_view enumerator_name(LuaValueType type) {
  constexpr std::array names{"TNONE",   "TNIL",   "TBOOLEAN",  "TLIGHTUSERDATA", "TNUMBER",
                             "TSTRING", "TTABLE", "TFUNCTION", "TUSERDATA",      "TTHREAD"};
  // TNONE is -1, so TSTRING, which is 4, gives index 5. A value outside the enumeration throws
  // std::out_of_range.
  return names.at(static_cast<int>(type) - LUA_TNONE);
}

std::string_view type_name(LuaValueType type) { return lua_typename(nullptr, static_cast<int>(type)); }

void LuaState::protect(const std::function<void()>& work) const {
  if (!checkstack(1)) throw LuaError("stack overflow");
  std::exception_ptr failure;
  // A std::exception is held here and rethrown after the pcall, so the caller gets it with its own
  // type. A Lua error is not a std::exception and passes through to pcall.
  const std::function<void()> contained = [&] {
    try {
      work();
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
  };
  auto& host_data = HostData::of(state_);
  lua_pushlightuserdata(state_, &host_data);
  lua_rawget(state_, LUA_REGISTRYINDEX);
  lua_insert(state_, 1);

  // The whole stack goes in as arguments and comes back as results, so every index keeps its meaning.
  host_data.protected_work = &contained;
  // With three values on the stack the runner makes four, so three are arguments; the results then
  // start at index 1 again.
  const int status = pcall(gettop() - 1, multret, 0);
  // If the call fails before the runner starts, the pointer is still set and would outlive the
  // local closure.
  host_data.protected_work = nullptr;
  if (status != 0) {
    // Turning a number into text would allocate.
    const auto message = luatype(-1) == LuaValueType::TSTRING ? tostring(-1) : no_message;
    // The failed call consumed the whole stack as arguments and left just the error value, so this
    // empties it.
    pop(1);
    throw LuaError(message);
  }
  if (failure) std::rethrow_exception(failure);
}

void LuaState::openlibs() const { luaL_openlibs(state_); }

// The text ends at its first zero byte, and it also serves as the chunk's name.
int LuaState::loadstring(const std::string& source) const { return luaL_loadstring(state_, source.c_str()); }
int LuaState::pcall(int arguments, int results, int handler_index) const {
  return lua_pcall(state_, arguments, results, handler_index);
}

int LuaState::gettop() const { return lua_gettop(state_); }
void LuaState::pop(int count) const { lua_pop(state_, count); }
void LuaState::remove(int index) const { lua_remove(state_, index); }
void LuaState::pushvalue(int index) const { lua_pushvalue(state_, index); }
bool LuaState::checkstack(int room) const { return lua_checkstack(state_, room) != 0; }

LuaValueType LuaState::luatype(int index) const { return static_cast<LuaValueType>(lua_type(state_, index)); }
bool LuaState::isstring(int index) const { return lua_isstring(state_, index) != 0; }
bool LuaState::isnumber(int index) const { return lua_isnumber(state_, index) != 0; }

std::string LuaState::tobytestring(int index) const {
  std::size_t length = 0;
  const char* bytes = lua_tolstring(state_, index, &length);
  return bytes ? std::string(bytes, length) : "";
}

std::string LuaState::tostring(int index) const {
  const char* text = lua_tostring(state_, index);
  return text ? text : "";
}

std::string LuaState::error_message() const { return isstring(-1) ? tostring(-1) : no_message; }

bool LuaState::toboolean(int index) const { return lua_toboolean(state_, index) != 0; }
LuaNumber LuaState::tonumber(int index) const { return lua_tonumber(state_, index); }
LuaInteger LuaState::tointeger(int index) const { return lua_tointeger(state_, index); }
std::size_t LuaState::objlen(int index) const { return lua_objlen(state_, index); }

void LuaState::pushnil() const { lua_pushnil(state_); }
void LuaState::pushboolean(bool value) const { lua_pushboolean(state_, value ? 1 : 0); }
void LuaState::pushnumber(LuaNumber value) const { lua_pushnumber(state_, value); }
void LuaState::pushinteger(LuaInteger value) const { lua_pushinteger(state_, value); }
void LuaState::pushstring(std::string_view bytes) const {
  // An empty view may hold a null pointer.
  lua_pushlstring(state_, bytes.empty() ? "" : bytes.data(), bytes.size());
}

void LuaState::newtable() const { lua_newtable(state_); }
void LuaState::gettable(int index) const { lua_gettable(state_, index); }
void LuaState::settable(int index) const { lua_settable(state_, index); }
// Takes the key off the top and pushes the next key and value, or nothing at the end. Reading a
// numeric key as text in between would change it in its slot and break the traversal.
bool LuaState::next(int index) const { return lua_next(state_, index) != 0; }

void LuaState::getglobal(std::string_view name) const {
  lua_pushcfunction(state_, look_up_global);
  pushstring(name);
  // On success the value has replaced function and name; on failure the message gives way to nil.
  // Either way the stack grows by one.
  if (pcall(1, 1, 0) == 0) return;
  pop(1);
  pushnil();
}

void LuaState::setglobal(std::string_view name) const {
  pushstring(name);
  // The value was on top before the name was pushed; rawset wants the key below it, and pops both.
  lua_insert(state_, -2);
  lua_rawset(state_, globalsindex);
}

OwnedState::OwnedState()
    : host_data_(std::make_unique<HostData>()), state_(lua_newstate(allocate, host_data_.get()), lua_close) {
  // On a throw the members already built are destroyed, which closes a state that was created. The
  // state goes before the host data, as finalizers run by lua_close still use it.
  if (!state_ || lua_cpcall(state_.get(), store_work_runner, host_data_.get()) != 0) throw std::bad_alloc();
}

OwnedState::OwnedState(OwnedState&&) noexcept = default;
OwnedState::~OwnedState() = default;

}  // namespace wayhouse::lua
