#include "workflow/CloseLogOut.h"

#include "service/AntiFreeze.h"
#include "service/SubtitleService.h"
#include "workflow/Session.h"

namespace quenmark {

void LogOutAtClose(SubtitleService& service, const std::function<void()>& events,
                   std::chrono::milliseconds limit) {
    {
        // The hook ends the call's waits at the deadline, whatever the
        // service's own time-outs.
        ScopedAntiFreeze bounded;
        bounded->Active = true;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bounded->SetDispatchHook([events, deadline] {
            if (events)
                events();
            if (std::chrono::steady_clock::now() >= deadline)
                AntiFreeze::Instance().AbandonPendingWaits();
        });
        LogOut(service);
    }
    AntiFreeze::Instance().AbandonPendingWaits();
}

} // namespace quenmark
