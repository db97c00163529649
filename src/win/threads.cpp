// Starting and joining the run's threads: the one place that calls
// CreateThread.
#include "win/threads.h"

namespace zemra {

bool worker_thread::start(LPTHREAD_START_ROUTINE routine, void* context, SIZE_T stack_reservation) noexcept
{
    thread_.reset(CreateThread(nullptr, stack_reservation, routine, context, STACK_SIZE_PARAM_IS_A_RESERVATION,
                               nullptr));
    return running();
}

void worker_thread::join() noexcept
{
    if (!thread_)
        return;
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
}

} // namespace zemra
