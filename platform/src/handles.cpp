// The handle table: every HANDLE the platform gives out indexes one slot of it. CloseHandle
// releases a slot; the object itself lives until the last call that is using it returns.
#include <mutex>

#include "platform/src/internal.h"

namespace win32 {

DWORD Object::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

namespace {

struct Slot {
  std::shared_ptr<Object> object;
  uint32_t generation = 1;
};

// Handle values look like Windows ones (multiples of four, never 0 or -1) and carry the slot's
// generation in their upper bits.
constexpr unsigned kIndexBits = 24;
constexpr uintptr_t kIndexMask = (uintptr_t{1} << kIndexBits) - 1;

class HandleTable {
 public:
  HANDLE Insert(std::shared_ptr<Object> object) {
    std::lock_guard lock(mutex_);
    size_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kIndexMask - 1) return nullptr;
      index = slots_.size();
      slots_.emplace_back();
    }
    slots_[index].object = std::move(object);
    uintptr_t value = ((static_cast<uintptr_t>(slots_[index].generation) << kIndexBits) |
                       static_cast<uintptr_t>(index + 1))
                      << 2;
    return reinterpret_cast<HANDLE>(value);
  }

  std::shared_ptr<Object> Lookup(HANDLE handle) {
    std::lock_guard lock(mutex_);
    Slot* slot = Find(handle);
    return slot ? slot->object : nullptr;
  }

  std::shared_ptr<Object> Remove(HANDLE handle) {
    std::lock_guard lock(mutex_);
    Slot* slot = Find(handle);
    if (slot == nullptr) return nullptr;
    std::shared_ptr<Object> object = std::move(slot->object);
    slot->object.reset();
    slot->generation = (slot->generation + 1) & 0xFFFFFF;
    if (slot->generation == 0) slot->generation = 1;
    free_.push_back(static_cast<size_t>(slot - slots_.data()));
    return object;
  }

  std::vector<std::shared_ptr<Object>> Snapshot() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Object>> all;
    for (const Slot& slot : slots_) {
      if (slot.object) all.push_back(slot.object);
    }
    return all;
  }

 private:
  Slot* Find(HANDLE handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || (value & 3) != 0 || handle == INVALID_HANDLE_VALUE) return nullptr;
    value >>= 2;
    size_t index = value & kIndexMask;
    uintptr_t generation = value >> kIndexBits;
    if (index == 0 || index > slots_.size()) return nullptr;
    Slot& slot = slots_[index - 1];
    if (!slot.object || slot.generation != generation) return nullptr;
    return &slot;
  }

  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<size_t> free_;
};

HandleTable& Table() {
  // Never destroyed: handles may be closed from static destructors and exiting threads.
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<Object> object) {
  HANDLE handle = Table().Insert(std::move(object));
  if (handle == nullptr) SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  return handle;
}

std::shared_ptr<Object> LookupHandle(HANDLE handle) {
  return Table().Lookup(handle);
}

std::vector<std::shared_ptr<Object>> SnapshotHandles() {
  return Table().Snapshot();
}

}  // namespace win32

BOOL WINAPI CloseHandle(HANDLE hObject) {
  std::shared_ptr<win32::Object> object = win32::Table().Remove(hObject);
  if (!object) return win32::Fail(ERROR_INVALID_HANDLE);
  object.reset();  // outside the table's lock: releasing may close descriptors or locks
  return TRUE;
}
