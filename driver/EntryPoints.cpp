// The four exported entry points of the "Arch.Spec 1.0" interface. Each sends at most one request
// on the process's shared device handle, opened on first need, and maps the driver's answer to a
// status code; the system's own error codes never come out of here.
#include "driver/EntryPoints.h"

#include "driver/DeviceOpen.h"
#include "driver/Protocol.h"
#include "driver/Seams.h"
#include "driver/qrn.h"

constinit DeviceHandleCell g_hDevice;

std::atomic<qrn::seams::CreateMutexFn> qrn::seams::pfnCreateMutex{nullptr};

namespace {

// Serialises the opening within this process. The named mutex orders the opening across
// processes; this one keeps the open at most once per process even when the named mutex cannot
// be created or waited for. A child made with fork while a thread of its parent was opening finds
// it free, so the child opens for itself instead of waiting for a thread it does not have.
constinit SRWLOCK g_openLock = SRWLOCK_INIT;

class OpenLockGuard {
 public:
  OpenLockGuard() { AcquireSRWLockExclusive(&g_openLock); }
  ~OpenLockGuard() { ReleaseSRWLockExclusive(&g_openLock); }
  OpenLockGuard(const OpenLockGuard&) = delete;
  OpenLockGuard& operator=(const OpenLockGuard&) = delete;
};

// The shared handle, opened first when it is not open yet.
HANDLE DeviceHandle() {
  if (g_hDevice.load() == INVALID_HANDLE_VALUE) EnsureDeviceOpen();
  return g_hDevice.load();
}

// One request. The outcome is read from the record's Status alone: a request that never reached
// the driver leaves it at QRN_ERR_UNKNOWN, whatever DeviceIoControl and the byte count say.
template <class Record>
void SendRequest(HANDLE hDevice, DWORD dwIoControlCode, Record* pRecord) {
  DWORD dwBytesReturned = 0;
  DeviceIoControl(hDevice, dwIoControlCode, pRecord, sizeof(Record), pRecord, sizeof(Record),
                  &dwBytesReturned, nullptr);
}

// QrnGetCapability and QrnGetStatistic: the same steps over different indices and codes.
QRN_U32 IndexedRequest(DWORD dwIoControlCode, DWORD dwLastIndex, QRN_U32 index, QRN_U32* out) {
  HANDLE hDevice = DeviceHandle();  // even a bad index or a null out opens the device
  if (index == 0 || index > dwLastIndex) {
    if (out != nullptr) *out = 0;
    return QRN_ERR_INDEX;
  }
  // Value is cleared too, so a driver that answers short can neither hand out nor be sent
  // whatever the stack held.
  QRN_INDEX_REQUEST request{QRN_ERR_UNKNOWN, static_cast<uint32_t>(index), 0};
  SendRequest(hDevice, dwIoControlCode, &request);
  if (request.Index != index) {
    // The answer belongs to another request: the connection is not to be trusted any more. The
    // shared handle becomes null, never a handle and never opened again, so every later call
    // fails at once, as on a broken connection; it is not kept as the closed value, which
    // Windows hands out again to the next handle the process opens.
    if (g_hDevice.exchange(nullptr) == hDevice) CloseHandle(hDevice);
    request.Status = QRN_ERR_UNKNOWN;
  }
  if (out == nullptr) return QRN_ERR_UNKNOWN;
  if (request.Status == QRN_SUCCESS) {
    *out = request.Value;
    return QRN_SUCCESS;
  }
  *out = 0;
  return request.Status == QRN_ERR_INDEX ? QRN_ERR_INDEX : QRN_ERR_UNKNOWN;
}

}  // namespace

BOOL EnsureDeviceOpen() {
  OpenLockGuard processLock;
  // CreateMutexA, unless a test stands in for it.
  qrn::seams::CreateMutexFn pfnCreateMutex = qrn::seams::pfnCreateMutex.load();
  if (pfnCreateMutex == nullptr) pfnCreateMutex = &CreateMutexA;
  HANDLE hMutex = pfnCreateMutex(nullptr, FALSE, "OpxInitMutex");
  DWORD dwWait = hMutex != nullptr ? WaitForSingleObject(hMutex, INFINITE) : WAIT_FAILED;
  if (g_hDevice.load() == INVALID_HANDLE_VALUE) {
    qrn::SystemClass cls;
    qrn::DeviceOpenParams params;
    if (qrn::GetSystemClass(&cls) && qrn::GetEntryPointOpenParams(cls, &params)) {
      g_hDevice.store(qrn::OpenDevice(params));
    }
  }
  BOOL bOpen = g_hDevice.load() != INVALID_HANDLE_VALUE;
  if (hMutex != nullptr) {
    if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) ReleaseMutex(hMutex);
    CloseHandle(hMutex);
  }
  return bOpen;
}

extern "C" QRN_U32 QrnGetCapability(QRN_U32 index, QRN_U32* out) {
  return IndexedRequest(IOCTL_QRN_GET_CAPABILITY, QRN_CAP_LAST, index, out);
}

extern "C" QRN_U32 QrnGetStatistic(QRN_U32 index, QRN_U32* out) {
  return IndexedRequest(IOCTL_QRN_GET_STATISTIC, QRN_STAT_LAST, index, out);
}

extern "C" QRN_U32 QrnGetRandomNumber(QRN_U32* out) {
  if (out == nullptr) return QRN_ERR_UNKNOWN;  // neither opens the device nor asks it
  HANDLE hDevice = DeviceHandle();
  QRN_REQUEST request{QRN_ERR_UNKNOWN, 0};
  SendRequest(hDevice, IOCTL_QRN_GET_RANDOM_NUMBER, &request);
  switch (request.Status) {
    case QRN_SUCCESS:
      *out = request.Value;
      return QRN_SUCCESS;
    case QRN_ERR_PLATFORM:
    case QRN_ERR_DISABLED:
    case QRN_ERR_FIPS:
      *out = 0;
      return request.Status;
    default:
      *out = 0;
      return QRN_ERR_UNKNOWN;
  }
}

extern "C" QRN_U32 QrnTestRandomGenerator(void) {
  HANDLE hDevice = DeviceHandle();
  QRN_REQUEST request{QRN_ERR_UNKNOWN, 0};
  SendRequest(hDevice, IOCTL_QRN_TEST_RANDOM_GENERATOR, &request);
  switch (request.Status) {
    case QRN_SUCCESS:
      // The verdict is the pass flag in the low byte; the upper bytes do not count.
      return (request.Value & 0xFF) != 0 ? QRN_SUCCESS : QRN_ERR_FIPS;
    case QRN_ERR_PLATFORM:
    case QRN_ERR_DISABLED:
      return request.Status;
    default:
      return QRN_ERR_UNKNOWN;
  }
}
