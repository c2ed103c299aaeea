/*
 * Keeps the bus flag in one atomic behind the global functions EnableMsgBus and IsMsgBusEnabled.
 */
#include "tasks/MsgBusSwitch.h"

#include <atomic>

#include "tasks/TaskExports.h"

namespace oxcore {
namespace {

std::atomic<bool> g_msgBusOn{true};

}  // namespace

bool MsgBusSwitchOn() { return g_msgBusOn.load(std::memory_order_relaxed); }

// One atomic exchange, so concurrent callers each get the state they replaced.
bool SetMsgBusSwitch(bool on) { return g_msgBusOn.exchange(on, std::memory_order_relaxed); }

}  // namespace oxcore

bool EnableMsgBus(bool enable) { return oxcore::SetMsgBusSwitch(enable); }

bool IsMsgBusEnabled() { return oxcore::MsgBusSwitchOn(); }
