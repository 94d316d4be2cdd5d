/*
 * Puts the stages and the end of an exchange into words on the window's caption and result line.
 * Exchange shows the peer after each successful connect, and the outcome once at the end, while
 * the socket is still held. A result that leaves a line unwritten keeps what an earlier stage put
 * there.
 */
#include "sync/ExchangeOutcome.h"

#include "rtl/DateTime.h"
#include "rtl/Unicode.h"
#include "sync/ClockApi.h"

namespace timesync {

namespace {

constexpr auto kNoConnection = rtl::Utf8(u8"Нет связи с сетью!");
constexpr auto kConnectedTo = rtl::Utf8(u8"Подключено к ");
constexpr auto kPleaseWait = rtl::Utf8(u8"Ждите, идёт обмен данными...");
constexpr auto kFailed = rtl::Utf8(u8"Ошибка, ничего не получилось...");
constexpr auto kDone = rtl::Utf8(u8"Готово!");
constexpr auto kNotSigned = rtl::Utf8(u8"Страница не подписана заданным сервером времени");
constexpr auto kTooSlow = rtl::Utf8(u8"Подписанный ответ шёл дольше 5 секунд: время не принято");
constexpr auto kProxyWantsLogin = rtl::Utf8(u8"Прокси-сервер требует имя пользователя и пароль");
constexpr auto kNoRight =
    rtl::Utf8(u8"Нет прав на установку времени: запустите от имени администратора");

}  // namespace

std::optional<std::int64_t> ExchangeOutcome::ChangeMs() const {
  // A refused set fills in both times too, so their presence alone does not prove that the clock
  // changed.
  if (result != Result::ClockSet || !oldLocalTime || !newLocalTime) return std::nullopt;
  // Signed: from 12:00:01.500 back to 12:00:00.000 gives -1500.
  return rtl::MillisecondsBetween(*oldLocalTime, *newLocalTime);
}

void ShowConnected(SyncSurface& surface, const std::string& peer) {
  surface.SetStatus(kConnectedTo.str() + peer);
  surface.SetResult(kPleaseWait);
}

void ShowOutcome(SyncSurface& surface, const ExchangeOutcome& outcome) {
  using Result = ExchangeOutcome::Result;
  switch (outcome.result) {
    // Run sends this here only when no socket could be made; a call during a running exchange
    // returns before showing anything.
    case Result::NotRun:
    case Result::BadSettings:  // caption and result line as they were; the error shows
    case Result::BadKey:
    case Result::Failed:  // the caption keeps the peer, the result line the wait text
      return;
    case Result::NoConnection:
      surface.SetStatus(kNoConnection);
      return;
    case Result::EmptyReply:
      surface.SetStatus(kFailed);
      // Clears the wait text that ShowConnected left.
      surface.SetResult(std::string());
      return;
    case Result::NoTime:
      surface.SetStatus(kFailed);
      return;
    case Result::NotSigned:
      surface.SetStatus(kFailed);
      surface.SetResult(kNotSigned);
      return;
    case Result::TooSlow:
      surface.SetStatus(kFailed);
      surface.SetResult(kTooSlow);
      return;
    case Result::ClockRefused:
      // Every standard user meets this one; say what helps.
      if (outcome.refusal == kErrorPrivilegeNotHeld) surface.SetResult(kNoRight);
      surface.SetStatus(kFailed);
      return;
    case Result::ProxyRefused:
      surface.SetResult(kProxyWantsLogin);
      surface.SetStatus(kFailed);
      return;
    case Result::ClockSet:
      // SetClockTo takes this text from the same reading as newLocalTime, so both tell one time.
      surface.SetResult(outcome.resultText);
      surface.SetStatus(kDone);
      return;
  }
}

}  // namespace timesync
