/* The kernel-mode driver qrngdev.sys: the device \Device\QRNGDEV, reached from programs as
 * \\.\QRNGDEV through the link \DosDevices\QRNGDEV, serving the four control codes. */
#include <ntddk.h>

#include "qrngdev/device.h"
#include "qrngdev/file_source.h"
#include "qrngdev/params.h"

#define DEVICE_NAME L"\\Device\\QRNGDEV"
#define LINK_NAME L"\\DosDevices\\QRNGDEV"

DRIVER_INITIALIZE DriverEntry;

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* Opens, clean-ups and closes always succeed: a handle holds nothing of its own. */
static NTSTATUS DispatchOpenClose(PDEVICE_OBJECT device_object, PIRP irp) {
  (void)device_object;
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device_object, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG_PTR information = 0;
  NTSTATUS status = QrngDeviceControl(
      (QRNG_DEVICE*)device_object->DeviceExtension, stack->Parameters.DeviceIoControl.IoControlCode,
      irp->AssociatedIrp.SystemBuffer, stack->Parameters.DeviceIoControl.InputBufferLength,
      stack->Parameters.DeviceIoControl.OutputBufferLength, &information);
  return Complete(irp, status, information);
}

static void DriverUnload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, LINK_NAME);
  IoDeleteSymbolicLink(&link);
  if (driver->DeviceObject != NULL) IoDeleteDevice(driver->DeviceObject);
  QrngCloseFileSource();
  DbgPrint("qrngdev: unloaded\n");
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  QRNG_PARAMS params;
  NTSTATUS status = QrngReadParams(registry_path, &params);
  if (!NT_SUCCESS(status)) return status;

  UNICODE_STRING device_name;
  RtlInitUnicodeString(&device_name, DEVICE_NAME);
  PDEVICE_OBJECT device_object = NULL;
  status = IoCreateDevice(driver, sizeof(QRNG_DEVICE), &device_name, FILE_DEVICE_UNKNOWN,
                          FILE_DEVICE_SECURE_OPEN, FALSE, &device_object);
  if (!NT_SUCCESS(status)) {
    DbgPrint("qrngdev: cannot create the device (0x%08lx)\n", status);
    QrngCloseFileSource();
    return status;
  }
  QRNG_DEVICE* device = (QRNG_DEVICE*)device_object->DeviceExtension;
  QrngDeviceInit(device, params.Source, !params.Disabled);
  DbgPrint("qrngdev: started, source %s%s\n", QrngSourceName(params.Source),
           params.Disabled ? ", RNG disabled" : "");
  /* Before the link exists, so that no request comes before the verdict. A failed test leaves
   * the device serving its error state; the driver still loads. */
  QrngPowerUpTest(device);

  driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->DriverUnload = DriverUnload;
  device_object->Flags &= ~DO_DEVICE_INITIALIZING;

  UNICODE_STRING link;
  RtlInitUnicodeString(&link, LINK_NAME);
  status = IoCreateSymbolicLink(&link, &device_name);
  if (!NT_SUCCESS(status)) {
    DbgPrint("qrngdev: cannot create the link (0x%08lx)\n", status);
    IoDeleteDevice(device_object);
    QrngCloseFileSource();
    return status;
  }
  return STATUS_SUCCESS;
}
