// The sysop's keys: what the console keyboard can do to a visit, and the local caller's name.
//
// Sysop keys come from the console keyboard only. The kernel hands every key read at the console
// to sysop_key(); keys from the caller's line never come here, whatever bytes they are.
#ifndef TANDRELLE_DOOR_SYSOP_H
#define TANDRELLE_DOOR_SYSOP_H

namespace door {

// What the sysop's keys have left for the kernel to honour.
struct SysopState {
  enum class Request { kNone, kChat, kShell };
  Request request = Request::kNone;  // run by run_sysop_request() once the kernel pass is over
  bool chatting = false;             // characters go to the chat, not to the program
  bool chat_ending = false;
  bool keyboard_off = false;  // the caller's keys are dropped (not during chat)
  bool sysop_next = false;    // the sysop wants the node after this caller
  bool busy = false;          // a chat or shell is running: no second one starts
};

// Takes one key read at the console: a character, or a scan code in the high byte. When it is
// one of od_control.key_* (0 switches a key off) it is acted on and true is returned; the key is
// then no key for the program. Hang-up, lock-out and return to the board end the visit here;
// chat and shell are left as a request.
bool sysop_key(unsigned code);

// Runs a requested chat or shell, or ends a chat when asked. The kernel calls it after a pass,
// never from inside one.
void run_sysop_request();

// True while the sysop chats with the caller.
bool sysop_chatting();
// A character typed during a chat, by the sysop at the console or by the caller.
void chat_typed(unsigned char ch, bool by_sysop);

// True while the sysop has switched the caller's keyboard off.
bool caller_keyboard_off();

// Asks at the console for the name of a local caller, offering the sysop's name, and puts it in
// od_control.user_name. The screen is left as it was found.
void ask_local_caller_name();

// The keys' state of this visit (reset with the door).
SysopState &sysop_state();

struct Desk;
// What the kernel is handed to reach the sysop's keys, chat and requests.
Desk sysop_desk();

}  // namespace door

#endif
