/*
 * Copies one run's report into the shared summary: each kind's counts with its waiting,
 * possible-duplicate and text-lost lists, then whether Waiting is complete, the user-field error
 * count and both watermarks.
 */
#include "sync/run_summary.h"

namespace adrelon::sync {
namespace {

// Failures is left alone and keeps what was collected into kind as each failure was reported.
void TakeStep(const StepResult& step, KindSummary& kind) {
    kind.Keys = step.Keys;
    kind.Created = step.Created;
    kind.Updated = step.Updated;
    kind.Recreated = step.Recreated;
    kind.Failed = step.Failed;
    kind.StillFailing = step.StillFailing;
    kind.Waiting = step.Waiting;
    kind.PossibleDuplicates = step.PossibleDuplicates;
    kind.TextLost = step.TextLost;
}

} // namespace

void TakeReport(const RunReport& report, bool waitingKnown, RunSummary& summary) {
    TakeStep(report.Suppliers, summary.Suppliers);
    TakeStep(report.Customers, summary.Customers);
    summary.WaitingKnown = waitingKnown;
    summary.UserFieldErrors = report.UserFieldErrors;
    summary.CustomerRowVersion = report.CustomerRowVersion;
    summary.SupplierRowVersion = report.SupplierRowVersion;
}

} // namespace adrelon::sync
