// A task in the frame step's last list that calls a function once a frame,
// after the frame was drawn: how tests watch (and play along with) a game
// that runs its own waits.
#pragma once

#include "dxdraw/act/act.h"

#include <functional>
#include <utility>

namespace kestrel::test {

class FrameHook {
public:
    explicit FrameHook(std::function<void()> f) : m_function(std::move(f))
    {
        m_task = DxDraw::MakeACT(
            [](DxDraw::ACT* t, DxDraw::ActEvent event, DxDraw::ACT*, void*) -> std::int32_t {
                if (event == DxDraw::ActEvent::Step)
                    (*static_cast<std::function<void()>*>(t->userData))();
                return 0;
            },
            &m_function);
        DxDraw::AddTask(15, m_task);
    }
    ~FrameHook() { DxDraw::FreeTask(m_task); }
    FrameHook(const FrameHook&) = delete;
    FrameHook& operator=(const FrameHook&) = delete;

private:
    std::function<void()> m_function;
    DxDraw::ACT* m_task = nullptr;
};

} // namespace kestrel::test
