// Events shared by name between processes of one user, with the semantics of event.h: a
// manual-reset event stays set and releases every waiter until it is reset; an auto-reset event
// releases one wait per set, and a set with nobody waiting is kept for the next wait.
//
// The state lives in a named block (named_block.h) with a process-shared, robust mutex and a
// condition variable on the monotonic clock; a holder that dies inside is recovered and the
// state stays consistent.  Each event also has a descriptor that is readable while the event is
// set, so that a loop can poll it together with other descriptors; after poll reports it, the
// loop still calls wait(0), which is what takes an auto-reset event (and which may find it
// taken by another wait already: the descriptor can report an event that is no longer set, and
// the wait that finds it clear makes the descriptor quiet again).
//
// Creation, ownership and leftover rules are those of NamedBlock.  Every failure records the
// thread's last error and sets errno.
#pragma once

#include "platform/event.h"
#include "platform/named_block.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zplat {

struct NamedEventState;

class NamedEvent {
  public:
    // A new event; kErrorAlreadyExists when a live one has the name.
    [[nodiscard]] static std::unique_ptr<NamedEvent> create(std::string_view name, bool manual_reset,
                                              bool initially_set);
    // The live event `name`, with the kind and state its creator gave it.
    [[nodiscard]] static std::unique_ptr<NamedEvent> open(std::string_view name);
    [[nodiscard]] static std::unique_ptr<NamedEvent> create_or_open(std::string_view name, bool manual_reset,
                                                      bool initially_set, bool& created);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    [[nodiscard]] bool set();
    [[nodiscard]] bool reset();
    // Waits until the event is set or `timeout_ms` (kInfinite: no limit; 0: only tests) has
    // passed; an auto-reset event is consumed by the wait it ends.
    WaitResult wait(std::uint32_t timeout_ms);
    // Readable while the event is set.
    int descriptor() const { return fifo_fd_; }
    // For the creator: drops the event's names (its block's and its descriptor's) and keeps
    // the event working for every process that has it open.  Nothing for an opener.
    void remove_name();

  private:
    NamedEvent() = default;
    [[nodiscard]] bool lock();
    void unlock();
    void sync_descriptor();
    [[nodiscard]] static std::unique_ptr<NamedEvent> attach(std::unique_ptr<NamedBlock> block, bool creator);

    std::unique_ptr<NamedBlock> block_;
    NamedEventState* state_ = nullptr;
    int fifo_fd_ = -1;
    std::string fifo_path_;
    bool creator_ = false;
};

} // namespace zplat
