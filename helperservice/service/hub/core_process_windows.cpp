/*
 * Windows side of starting the core. The executable is opened with sharing that allows only
 * reading, hashed through that handle, and started by CreateProcessW from the same path while the
 * handle stays open. A start looks up the caller's profile directory in the registry. It creates
 * pipes for standard output and error and a null-device input, limits inheritance to those three
 * handles through an attribute list, and passes a copy of the service's environment with the link
 * secret and home root replaced. After creation the service closes its copies of the core's ends
 * and hands each read end to a detached reader thread. terminateAndWait closes both process
 * handles after its bounded wait, so later isRunning calls report false.
 */
#include "core_process.h"

#include "core_output_pump.h"
#include "sha256.h"
#include "wide_text.h"

#include <windows.h>

#include <array>
#include <cstdlib>
#include <cwchar>
#include <thread>
#include <utility>
#include <vector>

namespace helper::hub {

namespace {

// The system allocates the message buffer, which LocalFree releases. The trailing CR, LF and
// blanks the system appends are trimmed, so code 5 gives "Access is denied. (os error 5)", and a
// code with no message gives only " (os error N)".
std::string osErrorText(DWORD code)
{
    wchar_t *message = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(message, length) : std::wstring();
    if (message != nullptr)
        LocalFree(message);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return toUtf8(text) + " (os error " + std::to_string(code) + ")";
}

// Both null and INVALID_HANDLE_VALUE count as no handle, and the variable is reset to null, so a
// second call on the same variable closes nothing.
void closeHandle(HANDLE &handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = nullptr;
}

// The profile directory of the user with this SID, as the system's profile list records it (expanded).
std::optional<std::wstring> profileDirectory(const std::string &sid)
{
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + toWide(sid);
    DWORD size = 0;
    // An empty SID would name the profile list itself and one with a backslash a deeper key, so
    // both are refused before any lookup. The first query asks only for the size in bytes.
    if (sid.empty() || sid.find('\\') != std::string::npos ||
        RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ProfileImagePath", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS)
        return std::nullopt;
    // The size is in bytes and includes the terminator, hence the division by the width of
    // wchar_t.
    std::wstring path(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ProfileImagePath", RRF_RT_REG_SZ, nullptr, path.data(),
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Cuts at the first null, dropping the terminator the registry wrote into the buffer.
    path.resize(std::wcslen(path.c_str()));
    // An empty path counts as unknown, so the start refuses it like a missing entry.
    return path.empty() ? std::nullopt : std::optional(path);
}

// The service's environment with TAMSK_LINK_SECRET replaced by this start's secret and TAMSK_HOME_ROOT
// set to the caller's profile, as a UTF-16 block: the core runs with the service's rights, so it keeps
// the files it touches inside the caller's own directory.
std::wstring coreEnvironment(const std::string &linkSecret, const std::wstring &homeRoot)
{
    // Each prefix includes the '=', so variables whose names merely begin with the same text are
    // kept.
    const std::wstring prefix = toWide(std::string(linkSecretVariable)) + L"=";
    const std::wstring rootPrefix = toWide(std::string(homeRootVariable)) + L"=";
    std::wstring block;
    if (wchar_t *strings = GetEnvironmentStringsW(); strings != nullptr) {
        // The block is a run of null-terminated entries ended by an empty one; each step skips an
        // entry and its terminator.
        for (const wchar_t *entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            // The comparison ignores case, as Windows variable names do. Existing copies of the
            // two variables are dropped, so the appended values are the only ones.
            if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) != 0 &&
                _wcsnicmp(entry, rootPrefix.c_str(), rootPrefix.size()) != 0)
                block.append(entry).push_back(L'\0');
        }
        FreeEnvironmentStringsW(strings);
    }
    block.append(prefix + toWide(linkSecret)).push_back(L'\0');
    block.append(rootPrefix + homeRoot).push_back(L'\0');
    // This extra null, after the last entry's own, ends the block.
    block.push_back(L'\0');
    return block;
}

void startReader(HANDLE pipe, const CoreProcess::LineSink &onLine)
{
    try {
        // The thread owns the read end and closes it once pumpCoreOutput returns. The sink is
        // copied into the lambda, so the thread does not depend on the caller's object.
        std::thread([pipe, onLine] {
            pumpCoreOutput(
                [pipe](char *buffer, std::size_t size) -> std::ptrdiff_t {
                    DWORD count = 0;
                    if (!ReadFile(pipe, buffer, static_cast<DWORD>(size), &count, nullptr))
                        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
                    return static_cast<std::ptrdiff_t>(count);
                },
                onLine);
            CloseHandle(pipe);
        }).detach();
    } catch (...) {
        std::abort(); // a reader thread that cannot be created is an internal fault
    }
}

} // namespace

std::optional<ExecutableFile> ExecutableFile::open(const std::filesystem::path &path)
{
    // Others may read (and so execute) the file, but not write, rename or delete it while it is open.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return ExecutableFile(path, file);
}

ExecutableFile::ExecutableFile(std::filesystem::path path, NativeHandle native)
    : filePath_(std::move(path)), native_(native)
{
}

// The moved-from object holds null, which closeHandle ignores, so its destructor closes nothing.
ExecutableFile::ExecutableFile(ExecutableFile &&other) noexcept
    : filePath_(std::move(other.filePath_)), native_(std::exchange(other.native_, nullptr))
{
}

ExecutableFile &ExecutableFile::operator=(ExecutableFile &&other) noexcept
{
    if (this != &other) {
        // The handle this object held is closed before the other's is taken over.
        closeHandle(native_);
        filePath_ = std::move(other.filePath_);
        native_ = std::exchange(other.native_, nullptr);
    }
    return *this;
}

ExecutableFile::~ExecutableFile()
{
    closeHandle(native_);
}

std::string ExecutableFile::sha256Hex()
{
    LARGE_INTEGER start{};
    // Rewinds first, so a second call hashes the whole file again instead of continuing where the
    // last read stopped.
    if (!SetFilePointerEx(native_, start, nullptr, FILE_BEGIN))
        return {};
    Sha256 sha;
    std::array<char, 4096> block;
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(native_, block.data(), static_cast<DWORD>(block.size()), &count, nullptr))
            return {};
        // A successful read of zero bytes is end of file on this synchronous handle.
        if (count == 0)
            return toLowerHex(sha.finish());
        sha.update(block.data(), count);
    }
}

// process and thread come from CreateProcessW and are owned here; id serves processId only.
struct CoreProcess::Native
{
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD id = 0;
};

CoreProcess::~CoreProcess()
{
    if (native_ == nullptr)
        return;
    closeHandle(native_->thread);
    closeHandle(native_->process);
    delete native_;
    native_ = nullptr;
}

long CoreProcess::processId() const
{
    return native_ == nullptr ? -1 : static_cast<long>(native_->id);
}

std::variant<CoreProcess, std::string> CoreProcess::start(ExecutableFile &file, const CoreCommand &command,
                                                          const LineSink &onLine)
{
    // The caller's user text is taken as a SID and looked up in the profile list.
    const std::optional<std::wstring> homeRoot = profileDirectory(command.user);
    if (!homeRoot)
        return std::string("the caller's profile directory is not known: the core is not started");
    // The pipes and the null device are created inheritable; the attribute list below narrows
    // inheritance to exactly these handles.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr, input = nullptr;
    auto closeAll = [&] {
        for (HANDLE *handle : {&outRead, &outWrite, &errRead, &errWrite, &input})
            closeHandle(*handle);
    };
    // Closes whatever handles exist so far; ones still null are skipped by closeHandle.
    auto fail = [&](DWORD error) {
        closeAll();
        return std::variant<CoreProcess, std::string>(osErrorText(error));
    };
    if (!CreatePipe(&outRead, &outWrite, &inheritable, 0) || !CreatePipe(&errRead, &errWrite, &inheritable, 0))
        return fail(GetLastError());
    // The service's ends stay with the service.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // A service has no standard input of its own: the core reads from the null device.
    input =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        input = nullptr;
        return fail(GetLastError());
    }

    // Only the three standard handles are inherited: none of the service's sockets or other handles.
    std::array<HANDLE, 3> inherited{input, outWrite, errWrite};
    SIZE_T attributeSize = 0;
    // With no list, this call only reports the size needed for one attribute.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeStorage(attributeSize);
    auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize))
        return fail(GetLastError());
    // The handle list takes the array's address and size in bytes; the array must live until
    // CreateProcessW, which it does as a local.
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   sizeof(HANDLE) * inherited.size(), nullptr, nullptr)) {
        const DWORD error = GetLastError();
        // Once initialised, the list is deleted on every path.
        DeleteProcThreadAttributeList(attributes);
        return fail(error);
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    // Makes the three handles below the core's standard input, output and error.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = errWrite;
    startup.lpAttributeList = attributes;

    // The executable path in double quotes, a blank, the argument (a decimal port: nothing to quote).
    const std::wstring program = file.path().wstring();
    // For example, C:\core\core.exe with argument 12345 gives "C:\core\core.exe" 12345, the path
    // in quotes. The buffer is mutable because CreateProcessW may write into it.
    std::wstring commandLine = L"\"" + program + L"\" " + toWide(command.arg);
    std::wstring environment = coreEnvironment(command.linkSecret, *homeRoot);
    PROCESS_INFORMATION created{};
    // Inheritance must be TRUE for the handle list to apply. CREATE_UNICODE_ENVIRONMENT matches
    // the UTF-16 block, and a null directory keeps the service's current directory.
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                        nullptr, &startup.StartupInfo, &created);
    // Read at once, before the cleanup calls below can overwrite the last error.
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    // The service drops its copies of the core's ends on either outcome, so the core's exit closes
    // the last write ends and the readers see the pipe break.
    closeHandle(outWrite);
    closeHandle(errWrite);
    closeHandle(input);
    if (!started)
        return fail(createError);

    // The record takes over both handles; std::exchange leaves the read-end locals null before the
    // threads own them.
    auto *native = new Native{created.hProcess, created.hThread, created.dwProcessId};
    startReader(std::exchange(outRead, nullptr), onLine);
    startReader(std::exchange(errRead, nullptr), onLine);
    return CoreProcess(native);
}

bool CoreProcess::isRunning() const
{
    // A zero timeout only polls: WAIT_TIMEOUT means the process has not yet signalled its end, and
    // a failed wait counts as not running.
    return native_ != nullptr && native_->process != nullptr &&
           WaitForSingleObject(native_->process, 0) == WAIT_TIMEOUT;
}

void CoreProcess::terminateAndWait(std::chrono::milliseconds bound)
{
    if (native_ == nullptr || native_->process == nullptr)
        return;
    // Refused with ERROR_ACCESS_DENIED when the process has already ended: counted as terminated.
    TerminateProcess(native_->process, 1);
    // The result is not checked: after at most `bound` both handles are closed either way, and
    // later calls return early on the null process.
    WaitForSingleObject(native_->process, static_cast<DWORD>(bound.count()));
    closeHandle(native_->thread);
    closeHandle(native_->process);
}

} // namespace helper::hub
