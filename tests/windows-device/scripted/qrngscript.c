/* qrngscript.sys: a test-only kernel-mode driver that stands where qrngdev.sys stands
 * (\Device\QRNGDEV, linked as \DosDevices\QRNGDEV) and answers nothing itself. Every
 * device-control request that a program sends it is handed to the test process attached to its
 * control device (\Device\QRNGSCRIPT, \\.\QRNGSCRIPT), and completed with the answer that process
 * gives; see control.h. While no test is attached the device is absent: opens fail, and a request
 * on a handle that is still open fails at once, so that no client ever waits for a test that is
 * not there. The link \DosDevices\QRNGDEV exists only while a test is attached: Wine 8 gives a
 * program a handle even when the driver refuses the open (IRP_MJ_CREATE completed with an error
 * status), where Windows fails CreateFileA with that status; without the link the open fails on
 * both.
 *
 * Every pending request (a client's, or the test's NEXT) sits in one of three lists under one
 * spin lock, with a cancel routine: a client thread or process that ends, CancelIo, the client's
 * handle closing, or the test detaching completes it as failed. */
#include <ntddk.h>

#include "tests/windows-device/scripted/control.h"

#define DEVICE_NAME L"\\Device\\QRNGDEV"
#define DEVICE_LINK L"\\DosDevices\\QRNGDEV"
#define CONTROL_NAME L"\\Device\\QRNGSCRIPT"
#define CONTROL_LINK L"\\DosDevices\\QRNGSCRIPT"

DRIVER_INITIALIZE DriverEntry;

static PDEVICE_OBJECT g_device;
static PDEVICE_OBJECT g_control;
/* Orders attaching and detaching with the link's coming and going (at PASSIVE_LEVEL). */
static KMUTEX g_attach_mutex;

static KSPIN_LOCK g_lock;     /* guards everything below */
static PFILE_OBJECT g_server; /* the attached test's handle; NULL: the device is absent */
static LIST_ENTRY g_waiting;  /* client requests not handed to the test yet */
static LIST_ENTRY g_handed;   /* client requests handed over, waiting for their answer */
static LIST_ENTRY g_next;     /* the test's NEXT requests, waiting for a client request */
static ULONGLONG g_last_id;
static ULONG g_opens;
static ULONG g_handles;

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static PIRP IrpOf(PLIST_ENTRY entry) {
  return CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
}

static ULONGLONG IdOf(PIRP irp) {
  return (ULONGLONG)(ULONG_PTR)irp->Tail.Overlay.DriverContext[0];
}

static VOID CancelQueued(PDEVICE_OBJECT device_object, PIRP irp) {
  (void)device_object;
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&g_lock, irql);
  Complete(irp, STATUS_CANCELLED, 0);
}

/* Puts irp on list, cancellable; with g_lock held. FALSE when it was cancelled already: then it
 * is not queued and the caller completes it. */
static BOOLEAN QueueLocked(PLIST_ENTRY list, PIRP irp) {
  IoSetCancelRoutine(irp, CancelQueued);
  /* A cancel routine that has been called already removes the entry itself: queue it still. */
  if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) return FALSE;
  IoMarkIrpPending(irp);
  InsertTailList(list, &irp->Tail.Overlay.ListEntry);
  return TRUE;
}

/* Takes irp off its list unless it is being cancelled; with g_lock held. */
static BOOLEAN TakeLocked(PIRP irp) {
  if (IoSetCancelRoutine(irp, NULL) == NULL) return FALSE; /* its cancel routine completes it */
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  return TRUE;
}

/* The first entry of list that is not being cancelled, taken off it; NULL when none. */
static PIRP TakeFirstLocked(PLIST_ENTRY list) {
  for (PLIST_ENTRY e = list->Flink; e != list; e = e->Flink) {
    PIRP irp = IrpOf(e);
    if (TakeLocked(irp)) return irp;
  }
  return NULL;
}

/* Describes the client request in next's buffer; with g_lock held (the client's buffer stays
 * valid while it is on a list). */
static void DescribeLocked(PIRP client, PIRP next) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(client);
  QRNG_SCRIPT_REQUEST* out = (QRNG_SCRIPT_REQUEST*)next->AssociatedIrp.SystemBuffer;
  RtlZeroMemory(out, sizeof *out);
  out->Id = IdOf(client);
  out->Code = stack->Parameters.DeviceIoControl.IoControlCode;
  out->InputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  out->OutputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  out->Copied = out->InputLength < QRNG_SCRIPT_MAX_BYTES ? out->InputLength : QRNG_SCRIPT_MAX_BYTES;
  if (out->Copied != 0 && client->AssociatedIrp.SystemBuffer != NULL) {
    RtlCopyMemory(out->Input, client->AssociatedIrp.SystemBuffer, out->Copied);
  } else {
    out->Copied = 0;
  }
}

/* Completes, outside the lock, every request of list that is to go (moved there with the lock
 * held), clients with client_status and NEXT requests as cancelled. */
static void CompleteTaken(PLIST_ENTRY list) {
  while (!IsListEmpty(list)) {
    PIRP irp = IrpOf(RemoveHeadList(list));
    BOOLEAN is_next = IoGetCurrentIrpStackLocation(irp)->DeviceObject == g_control;
    Complete(irp, is_next ? STATUS_CANCELLED : STATUS_DEVICE_NOT_CONNECTED, 0);
  }
}

/* Moves the requests of from that are not being cancelled (and, with file, only that handle's)
 * to to; with g_lock held. */
static void TakeAllLocked(PLIST_ENTRY from, PFILE_OBJECT file, PLIST_ENTRY to) {
  PLIST_ENTRY e = from->Flink;
  while (e != from) {
    PIRP irp = IrpOf(e);
    e = e->Flink;
    if (file != NULL && IoGetCurrentIrpStackLocation(irp)->FileObject != file) continue;
    if (TakeLocked(irp)) InsertTailList(to, &irp->Tail.Overlay.ListEntry);
  }
}

static void SetLink(BOOLEAN present) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, DEVICE_LINK);
  if (!present) {
    IoDeleteSymbolicLink(&link);
    return;
  }
  UNICODE_STRING device_name;
  RtlInitUnicodeString(&device_name, DEVICE_NAME);
  NTSTATUS status = IoCreateSymbolicLink(&link, &device_name);
  if (!NT_SUCCESS(status)) DbgPrint("qrngscript: cannot create the link (0x%08lx)\n", status);
}

static NTSTATUS Attach(PFILE_OBJECT server) {
  KeWaitForSingleObject(&g_attach_mutex, Executive, KernelMode, FALSE, NULL);
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  BOOLEAN free = g_server == NULL;
  if (free) g_server = server;
  KeReleaseSpinLock(&g_lock, irql);
  if (free) SetLink(TRUE);
  KeReleaseMutex(&g_attach_mutex, FALSE);
  return free ? STATUS_SUCCESS : STATUS_DEVICE_BUSY;
}

/* The test has gone or stopped serving: the device is absent, and nothing of it waits. */
static void Detach(PFILE_OBJECT server) {
  LIST_ENTRY taken;
  InitializeListHead(&taken);
  KeWaitForSingleObject(&g_attach_mutex, Executive, KernelMode, FALSE, NULL);
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  BOOLEAN detached = server != NULL && g_server == server;
  if (detached) {
    g_server = NULL;
    TakeAllLocked(&g_waiting, NULL, &taken);
    TakeAllLocked(&g_handed, NULL, &taken);
    TakeAllLocked(&g_next, NULL, &taken);
  }
  KeReleaseSpinLock(&g_lock, irql);
  if (detached) SetLink(FALSE);
  KeReleaseMutex(&g_attach_mutex, FALSE);
  CompleteTaken(&taken);
}

static NTSTATUS ClientCreate(PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  BOOLEAN present = g_server != NULL;
  if (present) {
    ++g_opens;
    ++g_handles;
    /* Marks the handle as counted, so that its clean-up uncounts it once. */
    file->FsContext = (PVOID)1;
  }
  KeReleaseSpinLock(&g_lock, irql);
  return Complete(irp, present ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND, 0);
}

/* The last handle of a client's file object has gone (IRP_MJ_CLEANUP; Wine 8 sends only
 * IRP_MJ_CLOSE): its requests end with it, and it is counted as closed once. */
static NTSTATUS ClientCleanup(PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  LIST_ENTRY taken;
  InitializeListHead(&taken);
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  if (file->FsContext != NULL) {
    --g_handles;
    file->FsContext = NULL;
  }
  TakeAllLocked(&g_waiting, file, &taken);
  TakeAllLocked(&g_handed, file, &taken);
  KeReleaseSpinLock(&g_lock, irql);
  CompleteTaken(&taken);
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS ClientControl(PIRP irp) {
  PIRP next = NULL;
  BOOLEAN queued = FALSE;
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  if (g_server != NULL) {
    irp->Tail.Overlay.DriverContext[0] = (PVOID)(ULONG_PTR)++g_last_id;
    next = TakeFirstLocked(&g_next);
    queued = QueueLocked(next != NULL ? &g_handed : &g_waiting, irp);
    if (next != NULL) {
      if (queued) {
        DescribeLocked(irp, next);
      } else {
        /* The client's request is gone already: the NEXT waits for the one after it. */
        if (!QueueLocked(&g_next, next)) {
          KeReleaseSpinLock(&g_lock, irql);
          Complete(next, STATUS_CANCELLED, 0);
          return Complete(irp, STATUS_CANCELLED, 0);
        }
        next = NULL;
      }
    }
  }
  BOOLEAN present = g_server != NULL;
  KeReleaseSpinLock(&g_lock, irql);
  if (!present) return Complete(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
  if (next != NULL) Complete(next, STATUS_SUCCESS, sizeof(QRNG_SCRIPT_REQUEST));
  if (!queued) return Complete(irp, STATUS_CANCELLED, 0);
  return STATUS_PENDING;
}

static NTSTATUS ControlNext(PIRP irp, PFILE_OBJECT file, ULONG out_length) {
  if (out_length < sizeof(QRNG_SCRIPT_REQUEST)) {
    return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
  }
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  if (g_server != file) {
    KeReleaseSpinLock(&g_lock, irql);
    return Complete(irp, STATUS_INVALID_DEVICE_STATE, 0);
  }
  PIRP client = NULL;
  for (PLIST_ENTRY e = g_waiting.Flink; e != &g_waiting; e = e->Flink) {
    /* Only moved, not taken: it stays cancellable in the other list. */
    if (IrpOf(e)->Cancel) continue;
    client = IrpOf(e);
    break;
  }
  if (client != NULL) {
    RemoveEntryList(&client->Tail.Overlay.ListEntry);
    InsertTailList(&g_handed, &client->Tail.Overlay.ListEntry);
    DescribeLocked(client, irp);
    KeReleaseSpinLock(&g_lock, irql);
    return Complete(irp, STATUS_SUCCESS, sizeof(QRNG_SCRIPT_REQUEST));
  }
  BOOLEAN queued = QueueLocked(&g_next, irp);
  KeReleaseSpinLock(&g_lock, irql);
  if (!queued) return Complete(irp, STATUS_CANCELLED, 0);
  return STATUS_PENDING;
}

static NTSTATUS ControlAnswer(PIRP irp, PFILE_OBJECT file, ULONG in_length) {
  const QRNG_SCRIPT_ANSWER* answer = (const QRNG_SCRIPT_ANSWER*)irp->AssociatedIrp.SystemBuffer;
  if (in_length != sizeof(QRNG_SCRIPT_ANSWER) || answer == NULL ||
      answer->Kind > QRNG_SCRIPT_FAIL || answer->Length > QRNG_SCRIPT_MAX_BYTES) {
    return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  }
  PIRP client = NULL;
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  if (g_server != file) {
    KeReleaseSpinLock(&g_lock, irql);
    return Complete(irp, STATUS_INVALID_DEVICE_STATE, 0);
  }
  for (PLIST_ENTRY e = g_handed.Flink; e != &g_handed; e = e->Flink) {
    if (IdOf(IrpOf(e)) == answer->Id) {
      if (TakeLocked(IrpOf(e))) client = IrpOf(e);
      break;
    }
  }
  KeReleaseSpinLock(&g_lock, irql);
  /* Gone meanwhile (cancelled, its handle closed): nothing is left to answer. */
  if (client == NULL) return Complete(irp, STATUS_NOT_FOUND, 0);
  if (answer->Kind == QRNG_SCRIPT_FAIL) {
    /* An error status: the I/O manager copies nothing back to the client's buffer. */
    Complete(client, STATUS_INVALID_DEVICE_REQUEST, 0);
  } else {
    ULONG out_length =
        IoGetCurrentIrpStackLocation(client)->Parameters.DeviceIoControl.OutputBufferLength;
    ULONG length = answer->Length < out_length ? answer->Length : out_length;
    if (length != 0) RtlCopyMemory(client->AssociatedIrp.SystemBuffer, answer->Output, length);
    Complete(client, STATUS_SUCCESS, length);
  }
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS ControlControl(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  PFILE_OBJECT file = stack->FileObject;
  KIRQL irql;
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_QRNG_SCRIPT_ATTACH:
      return Complete(irp, Attach(file), 0);
    case IOCTL_QRNG_SCRIPT_DETACH:
      Detach(file);
      return Complete(irp, STATUS_SUCCESS, 0);
    case IOCTL_QRNG_SCRIPT_NEXT:
      return ControlNext(irp, file, stack->Parameters.DeviceIoControl.OutputBufferLength);
    case IOCTL_QRNG_SCRIPT_ANSWER:
      return ControlAnswer(irp, file, stack->Parameters.DeviceIoControl.InputBufferLength);
    case IOCTL_QRNG_SCRIPT_COUNTS: {
      if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(QRNG_SCRIPT_COUNTS)) {
        return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      }
      QRNG_SCRIPT_COUNTS* counts = (QRNG_SCRIPT_COUNTS*)irp->AssociatedIrp.SystemBuffer;
      KeAcquireSpinLock(&g_lock, &irql);
      counts->Opens = g_opens;
      counts->Handles = g_handles;
      KeReleaseSpinLock(&g_lock, irql);
      return Complete(irp, STATUS_SUCCESS, sizeof *counts);
    }
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

static NTSTATUS DispatchCreate(PDEVICE_OBJECT device_object, PIRP irp) {
  if (device_object == g_device) return ClientCreate(irp);
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchCleanup(PDEVICE_OBJECT device_object, PIRP irp) {
  if (device_object == g_device) return ClientCleanup(irp);
  Detach(IoGetCurrentIrpStackLocation(irp)->FileObject);
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchClose(PDEVICE_OBJECT device_object, PIRP irp) {
  if (device_object == g_device) return ClientCleanup(irp);
  Detach(IoGetCurrentIrpStackLocation(irp)->FileObject);
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device_object, PIRP irp) {
  return device_object == g_device ? ClientControl(irp) : ControlControl(irp);
}

static void DeleteDevice(PCWSTR link_name, PDEVICE_OBJECT device_object) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, link_name);
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(device_object);
}

static void DriverUnload(PDRIVER_OBJECT driver) {
  (void)driver;
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  PFILE_OBJECT server = g_server;
  KeReleaseSpinLock(&g_lock, irql);
  Detach(server); /* removes the device's link too */
  IoDeleteDevice(g_device);
  DeleteDevice(CONTROL_LINK, g_control);
  DbgPrint("qrngscript: unloaded\n");
}

/* A device, and its link unless link_name is NULL. */
static NTSTATUS MakeDevice(PDRIVER_OBJECT driver, PCWSTR name, PCWSTR link_name,
                           PDEVICE_OBJECT* device_object) {
  UNICODE_STRING device_name;
  RtlInitUnicodeString(&device_name, name);
  NTSTATUS status = IoCreateDevice(driver, 0, &device_name, FILE_DEVICE_UNKNOWN,
                                   FILE_DEVICE_SECURE_OPEN, FALSE, device_object);
  if (!NT_SUCCESS(status)) return status;
  if (link_name != NULL) {
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, link_name);
    status = IoCreateSymbolicLink(&link, &device_name);
    if (!NT_SUCCESS(status)) {
      IoDeleteDevice(*device_object);
      *device_object = NULL;
      return status;
    }
  }
  (*device_object)->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  (void)registry_path;
  KeInitializeSpinLock(&g_lock);
  KeInitializeMutex(&g_attach_mutex, 0);
  InitializeListHead(&g_waiting);
  InitializeListHead(&g_handed);
  InitializeListHead(&g_next);
  g_server = NULL;
  g_opens = 0;
  g_handles = 0;

  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->DriverUnload = DriverUnload;

  NTSTATUS status = MakeDevice(driver, CONTROL_NAME, CONTROL_LINK, &g_control);
  if (!NT_SUCCESS(status)) {
    DbgPrint("qrngscript: cannot create the control device (0x%08lx)\n", status);
    return status;
  }
  /* The device's link comes with the first test that attaches. */
  status = MakeDevice(driver, DEVICE_NAME, NULL, &g_device);
  if (!NT_SUCCESS(status)) {
    DbgPrint("qrngscript: cannot create the device (0x%08lx)\n", status);
    DeleteDevice(CONTROL_LINK, g_control);
    return status;
  }
  DbgPrint("qrngscript: started\n");
  return STATUS_SUCCESS;
}
