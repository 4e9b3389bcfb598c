// For tests of what the program does with files it may not read or write.
// Tests often run as root, and root reads and writes past file modes; this
// makes the modes bind the calling thread as they bind an ordinary user.
#pragma once

namespace kestrel::platform::posix {

// While it lives, the calling thread works without the capabilities that
// pass over file modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER);
// they come back when it goes. Threads started meanwhile inherit the
// reduced set. For an ordinary user there is nothing to take away.
class FileModesBind {
public:
    FileModesBind();
    ~FileModesBind();
    FileModesBind(const FileModesBind&) = delete;
    FileModesBind& operator=(const FileModesBind&) = delete;

    // False when the capabilities could not be taken away.
    bool Holds() const { return m_holds; }

private:
    unsigned m_saved[2] = {0, 0}; // the effective sets before
    bool m_changed = false;
    bool m_holds = false;
};

} // namespace kestrel::platform::posix
