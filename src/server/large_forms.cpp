/*
 * Admits large forms at most two at a time: enter counts those being served under a lock, and the
 * Turn's destructor gives the place back and wakes one waiter.
 */
#include "server/large_forms.h"

#include "platform/process.h"
#include "text/form.h"

namespace wayhouse::server {

LargeForms::Turn LargeForms::enter(std::string_view query, std::string_view body) {
  // A body of 65536 bytes or more waits whatever its fields, which are then not even counted.
  if (body.size() < large && text::countFormFields(query) + text::countFormFields(body) < many_fields)
    return Turn(nullptr);
  auto serving = serving_.lock();
  serving.wait(changed_, [&] { return *serving < at_once; });
  ++*serving;
  return Turn(this);
}

LargeForms::Turn::~Turn() {
  if (forms_ == nullptr) return;
  --*forms_->serving_.lock();
  forms_->changed_.notify_one();
  platform::give_back_free_memory();
}

}  // namespace wayhouse::server
