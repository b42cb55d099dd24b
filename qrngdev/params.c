/* Reading the Parameters key. */
#include "qrngdev/params.h"

#include "qrngdev/file_source.h"

/* Room for the longest flag or name of a source. */
#define VALUE_ROOM 64
/* Room for Source's data with a file's path: "file:" and a path of up to 260 characters. */
#define SOURCE_ROOM ((5 + 260 + 1) * sizeof(WCHAR))
/* Put before a drive's path to make it an NT path. */
#define DOS_DEVICES L"\\??\\"

/* The value's data into info (its room given by size); STATUS_OBJECT_NAME_NOT_FOUND when it is
 * missing, STATUS_BUFFER_OVERFLOW or STATUS_BUFFER_TOO_SMALL when it does not fit. */
static NTSTATUS QueryValue(HANDLE key, const WCHAR* name, KEY_VALUE_PARTIAL_INFORMATION* info,
                           ULONG size) {
  UNICODE_STRING value_name;
  RtlInitUnicodeString(&value_name, name);
  ULONG length = 0;
  return ZwQueryValueKey(key, &value_name, KeyValuePartialInformation, info, size, &length);
}

static BOOLEAN ReadFlag(HANDLE key, const WCHAR* name) {
  union {
    KEY_VALUE_PARTIAL_INFORMATION info;
    UCHAR room[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + VALUE_ROOM];
  } value;
  if (!NT_SUCCESS(QueryValue(key, name, &value.info, sizeof value))) return FALSE;
  if (value.info.Type != REG_DWORD || value.info.DataLength != sizeof(ULONG)) {
    DbgPrint("qrngdev: Parameters value %ls is not a REG_DWORD; ignored\n", name);
    return FALSE;
  }
  ULONG flag;
  RtlCopyMemory(&flag, value.info.Data, sizeof flag);
  return flag != 0;
}

/* Whether the REG_SZ data (length in bytes, perhaps with its terminating zero) spells name. */
static BOOLEAN Spells(const UCHAR* data, ULONG length, const char* name) {
  const WCHAR* text = (const WCHAR*)data;
  ULONG count = length / sizeof(WCHAR);
  while (count > 0 && text[count - 1] == 0) --count;
  ULONG i = 0;
  for (; i < count && name[i] != 0; ++i) {
    WCHAR c = text[i];
    if (c >= L'A' && c <= L'Z') c = (WCHAR)(c - L'A' + L'a');
    if (c != (WCHAR)name[i]) return FALSE;
  }
  return i == count && name[i] == 0;
}

/* Source "file:PATH": PATH (count characters at text) is a drive's path such as C:\bytes.bin,
 * or an NT path when it begins with a backslash. */
static NTSTATUS OpenSourceFile(const WCHAR* text, ULONG count) {
  WCHAR path[sizeof DOS_DEVICES / sizeof(WCHAR) + SOURCE_ROOM / sizeof(WCHAR)];
  ULONG length = 0;
  if (count == 0) {
    DbgPrint("qrngdev: Source file: names no file (file:C:\\PATH)\n");
    return STATUS_INVALID_PARAMETER;
  }
  if (text[0] != L'\\') {
    RtlCopyMemory(path, DOS_DEVICES, sizeof DOS_DEVICES - sizeof(WCHAR));
    length = sizeof DOS_DEVICES / sizeof(WCHAR) - 1;
  }
  RtlCopyMemory(path + length, text, count * sizeof(WCHAR));
  length += count;
  UNICODE_STRING name;
  name.Buffer = path;
  name.Length = (USHORT)(length * sizeof(WCHAR));
  name.MaximumLength = name.Length;
  return QrngOpenFileSource(&name);
}

static NTSTATUS ReadSource(HANDLE key, QRNG_SOURCE_KIND* source) {
  union {
    KEY_VALUE_PARTIAL_INFORMATION info;
    UCHAR room[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + SOURCE_ROOM];
  } value;
  const UCHAR* data = NULL;
  ULONG length = 0;
  const NTSTATUS found = QueryValue(key, L"Source", &value.info, sizeof value);
  if (found == STATUS_BUFFER_OVERFLOW || found == STATUS_BUFFER_TOO_SMALL) {
    DbgPrint("qrngdev: Parameters value Source is too long\n");
    return STATUS_INVALID_PARAMETER;
  }
  if (NT_SUCCESS(found)) {
    if (value.info.Type != REG_SZ) {
      DbgPrint("qrngdev: Parameters value Source is not a REG_SZ\n");
      return STATUS_INVALID_PARAMETER;
    }
    data = value.info.Data;
    length = value.info.DataLength;
  }
  if (data == NULL || Spells(data, length, "auto")) {
    *source = QrngChooseSource();
  } else if (Spells(data, length, "rdseed")) {
    if (!QrngCpuHasRdseed()) {
      DbgPrint("qrngdev: Source rdseed: this CPU has no RDSEED\n");
      return STATUS_NOT_SUPPORTED;
    }
    *source = QrngSourceRdseed;
  } else if (Spells(data, length, "rdrand")) {
    if (!QrngCpuHasRdrand()) {
      DbgPrint("qrngdev: Source rdrand: this CPU has no RDRAND\n");
      return STATUS_NOT_SUPPORTED;
    }
    *source = QrngSourceRdrand;
  } else if (Spells(data, length, "stuck")) {
    *source = QrngSourceStuck;
  } else if (length >= 5 * sizeof(WCHAR) && Spells(data, 5 * sizeof(WCHAR), "file:")) {
    const WCHAR* text = (const WCHAR*)data + 5;
    ULONG count = length / sizeof(WCHAR) - 5;
    while (count > 0 && text[count - 1] == 0) --count;
    NTSTATUS status = OpenSourceFile(text, count);
    if (!NT_SUCCESS(status)) return status;
    *source = QrngSourceFile;
  } else {
    DbgPrint("qrngdev: unknown Source (auto, rdseed, rdrand, stuck or file:PATH)\n");
    return STATUS_INVALID_PARAMETER;
  }
  return STATUS_SUCCESS;
}

NTSTATUS QrngReadParams(PUNICODE_STRING service_key, QRNG_PARAMS* params) {
  params->Disabled = FALSE;
  params->NoRng = FALSE;
  params->Source = QrngSourceNone;

  HANDLE parameters = NULL;
  HANDLE service = NULL;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, service_key, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                             NULL, NULL);
  if (NT_SUCCESS(ZwOpenKey(&service, KEY_READ, &attributes))) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"Parameters");
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               service, NULL);
    if (!NT_SUCCESS(ZwOpenKey(&parameters, KEY_READ, &attributes))) parameters = NULL;
  }

  NTSTATUS status = STATUS_SUCCESS;
  if (parameters != NULL) {
    params->Disabled = ReadFlag(parameters, L"Disabled");
    params->NoRng = ReadFlag(parameters, L"NoRng");
    status = ReadSource(parameters, &params->Source);
  } else {
    params->Source = QrngChooseSource();
  }
  if (params->NoRng) {
    params->Source = QrngSourceNone;
    QrngCloseFileSource();
  }

  if (parameters != NULL) ZwClose(parameters);
  if (service != NULL) ZwClose(service);
  return status;
}
