#include "platform/posix/file_modes_testing.h"

#include <unistd.h>

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace kestrel::platform::posix {

#if defined(__linux__)

namespace {

// The raw calls act on the calling thread only, which is what a test wants:
// the program's work on files happens on the main thread.
bool GetCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool SetCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

constexpr unsigned kPassOverModes =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

} // namespace

FileModesBind::FileModesBind()
{
    __user_cap_data_struct data[2]{};
    if (!GetCapabilities(data))
        return;
    m_saved[0] = data[0].effective;
    m_saved[1] = data[1].effective;
    if ((data[0].effective & kPassOverModes) == 0) {
        m_holds = true;
        return;
    }
    data[0].effective &= ~kPassOverModes;
    m_changed = SetCapabilities(data);
    m_holds = m_changed;
}

FileModesBind::~FileModesBind()
{
    if (!m_changed)
        return;
    __user_cap_data_struct data[2]{};
    if (!GetCapabilities(data))
        return;
    data[0].effective = m_saved[0];
    data[1].effective = m_saved[1];
    SetCapabilities(data);
}

#else

// Elsewhere only an ordinary user is bound by file modes.
FileModesBind::FileModesBind() : m_holds(geteuid() != 0) {}
FileModesBind::~FileModesBind() = default;

#endif

} // namespace kestrel::platform::posix
