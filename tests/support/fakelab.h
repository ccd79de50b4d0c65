#pragma once
// A lab engine as far as the update loop sees it: a mode, and a step that counts.
#include "link/linkservice.h"

#include <atomic>
#include <memory>

class TFakeLab : public ILabLoopBranch {
public:
    TLabTaskMode Mode() const override { return FMode; }
    void SetMode(TLabTaskMode mode) override { FMode = mode; }
    std::optional<TLoopWake::TClock::time_point> Update() override
    {
        ++FUpdates;
        return std::nullopt;
    }
    std::atomic<TLabTaskMode> FMode{ZLAB_MODE_STOP};
    std::atomic<int> FUpdates{0};
};

// For the link, which shares its lab engine: one the test itself keeps.
inline std::shared_ptr<ILabLoopBranch> Unowned(ILabLoopBranch& lab)
{
    return std::shared_ptr<ILabLoopBranch>(std::shared_ptr<ILabLoopBranch>(), &lab);
}
