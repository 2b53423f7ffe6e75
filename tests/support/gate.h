#pragma once

#include <future>
#include <mutex>

namespace TestSupport
{

// A gate that tasks wait on until the test opens it; opening again does nothing.
class Gate
{
public:
    void Open()
    {
        std::call_once(once_, [this] { opened_.set_value(); });
    }
    void Wait() const { signal_.wait(); }

private:
    std::once_flag once_;
    std::promise<void> opened_;
    std::shared_future<void> signal_ = opened_.get_future().share();
};

} // namespace TestSupport
