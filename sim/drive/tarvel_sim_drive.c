/* The simulated key's drive: a kernel driver for Wine only, shipped with the
 * simulator and never with the product. It creates one drive device per
 * drive the store lists (\Device\TarvelSimDriveK, linked as \DosDevices\K:)
 * and hands every device control request to the drive's logic in
 * TarvelSimDrive.dll, which the service's Parameters name. The driver keeps
 * no logic of its own: it moves the request record between the caller and
 * that library. It runs inside winedevice.exe, so the library is an ordinary
 * DLL of that process. The driver imports from ntoskrnl.exe and hal.dll
 * only: Wine treats a .sys that imports a user-mode system DLL as an
 * ordinary DLL (it calls its entry point as DllMain), so the three loader
 * functions are looked up in the process's loaded modules instead. */
#include <ntddk.h>

typedef void* (*LoadLibraryWFn)(const wchar_t* name);
typedef void* (*GetProcAddressFn)(void* module, const char* name);
typedef int (*FreeLibraryFn)(void* module);
static LoadLibraryWFn loadLibrary;
static GetProcAddressFn getProcAddress;
static FreeLibraryFn freeLibrary;

typedef unsigned int (*DriveLettersFn)(char* letters, unsigned int capacity);
typedef long (*DriveControlFn)(char letter, unsigned long processId, unsigned long code, unsigned char* buffer,
                               unsigned long inLength, unsigned long outLength, unsigned long* written);

#define MAX_DRIVES 23 /* D: to Z: */
#define HELPER_PATH_CHARS 520

static void* helper;
static DriveControlFn driveControl;
static PDEVICE_OBJECT devices[MAX_DRIVES];
static char letters[MAX_DRIVES];
static unsigned int deviceCount;

static void MakeName(wchar_t* out, const wchar_t* prefix, char letter, int colon) {
  int i = 0;
  while (prefix[i] != 0) {
    out[i] = prefix[i];
    ++i;
  }
  out[i++] = (wchar_t)letter;
  if (colon) out[i++] = L':';
  out[i] = 0;
}

/* The library's path: the value "Helper" under the service's Parameters key. */
static NTSTATUS ReadHelperPath(PUNICODE_STRING registryPath, wchar_t* path, ULONG capacity) {
  wchar_t keyName[HELPER_PATH_CHARS];
  UNICODE_STRING keyString, valueName;
  OBJECT_ATTRIBUTES attributes;
  HANDLE key;
  NTSTATUS status;
  unsigned char info[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + HELPER_PATH_CHARS * sizeof(wchar_t)];
  PKEY_VALUE_PARTIAL_INFORMATION value = (PKEY_VALUE_PARTIAL_INFORMATION)info;
  ULONG length = 0, chars, i;
  const wchar_t suffix[] = L"\\Parameters";

  chars = registryPath->Length / sizeof(wchar_t);
  if (chars + sizeof(suffix) / sizeof(wchar_t) >= HELPER_PATH_CHARS) return STATUS_NAME_TOO_LONG;
  for (i = 0; i < chars; ++i) keyName[i] = registryPath->Buffer[i];
  for (i = 0; i < sizeof(suffix) / sizeof(wchar_t); ++i) keyName[chars + i] = suffix[i];
  RtlInitUnicodeString(&keyString, keyName);
  InitializeObjectAttributes(&attributes, &keyString, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
  status = ZwOpenKey(&key, KEY_READ, &attributes);
  if (!NT_SUCCESS(status)) return status;
  RtlInitUnicodeString(&valueName, L"Helper");
  status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, sizeof(info), &length);
  ZwClose(key);
  if (!NT_SUCCESS(status)) return status;
  if (value->Type != REG_SZ || value->DataLength < sizeof(wchar_t) || value->DataLength / sizeof(wchar_t) >= capacity)
    return STATUS_OBJECT_TYPE_MISMATCH;
  chars = value->DataLength / sizeof(wchar_t);
  for (i = 0; i < chars; ++i) path[i] = ((const wchar_t*)value->Data)[i];
  path[chars] = 0;
  return STATUS_SUCCESS;
}

/* --- the loader functions, from the export table of a loaded module --- */

static int SameNameNoCase(const wchar_t* a, unsigned int length, const char* b) {
  unsigned int i;
  for (i = 0; i < length; ++i) {
    wchar_t x = a[i], y = (wchar_t)(unsigned char)b[i];
    if (b[i] == 0) return 0;
    if (x >= L'A' && x <= L'Z') x = (wchar_t)(x - L'A' + L'a');
    if (x != y) return 0;
  }
  return b[length] == 0;
}

static int SameName(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

/* The base of a module of this process by its file name (lowercase), from the
 * loader's list in the process environment block. */
static unsigned char* LoadedModule(const char* name) {
  unsigned char* peb;
  unsigned char *ldr, *head, *entry;
  __asm__("movq %%gs:0x60, %0" : "=r"(peb));
  ldr = *(unsigned char**)(peb + 0x18);
  head = ldr + 0x10; /* InLoadOrderModuleList */
  for (entry = *(unsigned char**)head; entry != head; entry = *(unsigned char**)entry) {
    unsigned short length = *(unsigned short*)(entry + 0x58); /* BaseDllName */
    const wchar_t* text = *(const wchar_t**)(entry + 0x60);
    if (text != NULL && SameNameNoCase(text, length / sizeof(wchar_t), name)) return *(unsigned char**)(entry + 0x30);
  }
  return NULL;
}

/* An export of a module that is not forwarded elsewhere. */
static void* ModuleExport(unsigned char* base, const char* name) {
  unsigned int headers, directory, size, count, i;
  unsigned int *functions, *names;
  unsigned short* ordinals;
  unsigned char* exports;
  if (base == NULL) return NULL;
  headers = *(unsigned int*)(base + 0x3C);
  directory = *(unsigned int*)(base + headers + 24 + 112); /* export directory of the PE32+ header */
  size = *(unsigned int*)(base + headers + 24 + 116);
  if (directory == 0) return NULL;
  exports = base + directory;
  count = *(unsigned int*)(exports + 24);
  functions = (unsigned int*)(base + *(unsigned int*)(exports + 28));
  names = (unsigned int*)(base + *(unsigned int*)(exports + 32));
  ordinals = (unsigned short*)(base + *(unsigned int*)(exports + 36));
  for (i = 0; i < count; ++i) {
    if (SameName((const char*)(base + names[i]), name)) {
      unsigned int rva = functions[ordinals[i]];
      if (rva >= directory && rva < directory + size) return NULL; /* a forwarder */
      return base + rva;
    }
  }
  return NULL;
}

static void* LoaderFunction(const char* name) {
  void* found = ModuleExport(LoadedModule("kernelbase.dll"), name);
  return found != NULL ? found : ModuleExport(LoadedModule("kernel32.dll"), name);
}

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static NTSTATUS DispatchOpenClose(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  char letter = *(const char*)device->DeviceExtension;
  unsigned long written = 0;
  NTSTATUS status;
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  /* Only buffered requests: their record is in the system buffer. */
  if ((code & 3) != METHOD_BUFFERED || irp->AssociatedIrp.SystemBuffer == NULL || driveControl == NULL)
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  status = driveControl(letter, (unsigned long)(ULONG_PTR)PsGetCurrentProcessId(), code,
                        (unsigned char*)irp->AssociatedIrp.SystemBuffer,
                        stack->Parameters.DeviceIoControl.InputBufferLength,
                        stack->Parameters.DeviceIoControl.OutputBufferLength, &written);
  if (written > stack->Parameters.DeviceIoControl.OutputBufferLength) written = 0;
  return Complete(irp, status, NT_SUCCESS(status) ? written : 0);
}

static void Unload(PDRIVER_OBJECT driver) {
  unsigned int i;
  wchar_t name[32];
  UNICODE_STRING link;
  (void)driver;
  for (i = 0; i < deviceCount; ++i) {
    MakeName(name, L"\\DosDevices\\", letters[i], 1);
    RtlInitUnicodeString(&link, name);
    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(devices[i]);
  }
  deviceCount = 0;
  driveControl = NULL;
  if (helper != NULL) freeLibrary(helper);
  helper = NULL;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  wchar_t path[HELPER_PATH_CHARS];
  char wanted[MAX_DRIVES + 1];
  unsigned int count, i;
  DriveLettersFn driveLetters;
  NTSTATUS status = ReadHelperPath(registryPath, path, HELPER_PATH_CHARS);
  if (!NT_SUCCESS(status)) return status;
  loadLibrary = (LoadLibraryWFn)LoaderFunction("LoadLibraryW");
  getProcAddress = (GetProcAddressFn)LoaderFunction("GetProcAddress");
  freeLibrary = (FreeLibraryFn)LoaderFunction("FreeLibrary");
  if (loadLibrary == NULL || getProcAddress == NULL || freeLibrary == NULL) return STATUS_PROCEDURE_NOT_FOUND;
  helper = loadLibrary(path);
  if (helper == NULL) return STATUS_DLL_NOT_FOUND;
  driveLetters = (DriveLettersFn)getProcAddress(helper, "TarvelDriveLetters");
  driveControl = (DriveControlFn)getProcAddress(helper, "TarvelDriveControl");
  if (driveLetters == NULL || driveControl == NULL) {
    freeLibrary(helper);
    helper = NULL;
    return STATUS_ENTRYPOINT_NOT_FOUND;
  }

  driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;

  count = driveLetters(wanted, MAX_DRIVES);
  if (count > MAX_DRIVES) count = MAX_DRIVES;
  for (i = 0; i < count; ++i) {
    wchar_t deviceName[48], linkName[32];
    UNICODE_STRING deviceString, linkString;
    PDEVICE_OBJECT device = NULL;
    MakeName(deviceName, L"\\Device\\TarvelSimDrive", wanted[i], 0);
    MakeName(linkName, L"\\DosDevices\\", wanted[i], 1);
    RtlInitUnicodeString(&deviceString, deviceName);
    RtlInitUnicodeString(&linkString, linkName);
    status = IoCreateDevice(driver, sizeof(char), &deviceString, FILE_DEVICE_DISK, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) continue;
    *(char*)device->DeviceExtension = wanted[i];
    device->Flags |= DO_BUFFERED_IO;
    if (!NT_SUCCESS(IoCreateSymbolicLink(&linkString, &deviceString))) {
      IoDeleteDevice(device);
      continue;
    }
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    devices[deviceCount] = device;
    letters[deviceCount] = wanted[i];
    ++deviceCount;
  }
  return STATUS_SUCCESS;
}
