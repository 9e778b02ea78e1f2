#include "workflow/CloseLogOut.h"

#include "service/AntiFreeze.h"
#include "service/SubtitleService.h"
#include "workflow/Session.h"

namespace quenmark {

void LogOutAtClose(SubtitleService& service, const std::function<void()>& events,
                   std::chrono::milliseconds limit) {
    {
        ScopedAntiFreeze bounded;
        const int ms = static_cast<int>(limit.count());
        bounded->Active = true;
        bounded->ConnectTimeOut = ms;
        bounded->ReadTimeOut = ms;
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
