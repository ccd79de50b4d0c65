#pragma once
// Root passes every file permission, so a read-only file or folder would not be
// read-only to a test run as root. While this lives, the calling thread gives up
// that power (CAP_DAC_OVERRIDE) and permissions hold for it as for a user.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class TNoPermissionOverride {
public:
    TNoPermissionOverride()
    {
        if (::syscall(SYS_capget, &FHeader, FData) != 0)
            return;
        FSaved = FData[0].effective;
        FData[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        FDropped = ::syscall(SYS_capset, &FHeader, FData) == 0;
    }
    ~TNoPermissionOverride()
    {
        if (!FDropped)
            return;
        FData[0].effective = FSaved;
        ::syscall(SYS_capset, &FHeader, FData);
    }
    TNoPermissionOverride(const TNoPermissionOverride&) = delete;
    TNoPermissionOverride& operator=(const TNoPermissionOverride&) = delete;

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FData[2]{};
    unsigned FSaved = 0;
    bool FDropped = false;
};
