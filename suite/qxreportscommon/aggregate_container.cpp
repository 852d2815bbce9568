/*
 * Implements AggregateContainer's two result sets. Every column is owned by columns_, and each set
 * holds raw pointers to its own four (or more) columns. prepare() clears and fills the current
 * set, and finishResult() swaps sets under the same mutex.
 */
#include "suite/qxreportscommon/aggregate_container.h"

namespace qxreports {

AggregateContainer::AggregateContainer(ACE_Thread_Manager* threadManager,
                                       ACE_Message_Queue<ACE_MT_SYNCH>* queue, const char* name)
    : BaseTaskModule(threadManager, queue, name) {
    // Each call creates four new columns, so the two sets never share a column.
    firstResult = makeColumns(columns_);
    secondResult = makeColumns(columns_);
    // Until the first finishResult, completedResult() is secondResult, which is still empty.
    currentResult = &firstResult;
}

AggregateContainer::~AggregateContainer() = default;

AggregateResult AggregateContainer::makeColumns(std::vector<std::unique_ptr<OutputColumn>>& owner) {
    AggregateResult result;
    const std::pair<const char*, OutputColumn::Kind> layout[] = {
        {"key", OutputColumn::Kind::Text},
        {"flows", OutputColumn::Kind::Number},
        {"packets", OutputColumn::Kind::Number},
        {"bytes", OutputColumn::Kind::Number},
    };
    for (const auto& [name, kind] : layout) {
        // Growing columns_ moves only the unique_ptrs, so the raw pointers kept in `result` stay
        // valid.
        owner.push_back(std::make_unique<OutputColumn>(name, kind));
        result.push_back(owner.back().get());
    }
    return result;
}

void AggregateContainer::addColumn(const std::string& name, OutputColumn::Kind kind) {
    // Each set gets its own column of the same name and kind, at the same index after the first
    // four.
    for (AggregateResult* result : {&firstResult, &secondResult}) {
        columns_.push_back(std::make_unique<OutputColumn>(name, kind));
        result->push_back(columns_.back().get());
    }
}

int AggregateContainer::prepare(const ReportRequest& request) {
    std::lock_guard lock(mutex_);
    // Only the current set is emptied; the completed set keeps the previous request's rows.
    for (OutputColumn* column : *currentResult)
        column->clear();
    // computeRows runs under the lock, so it cannot overlap a finishResult of the same container.
    return computeRows(request, *currentResult);
}

int AggregateContainer::finishResult() {
    std::lock_guard lock(mutex_);
    currentResult = currentResult == &firstResult ? &secondResult : &firstResult;
    return 0;
}

AggregateResult& AggregateContainer::completedResult() {
    return currentResult == &firstResult ? secondResult : firstResult;
}

void AggregateContainer::addRow(AggregateResult& result, const std::string& key,
                                std::uint64_t first, std::uint64_t second, std::uint64_t bytes) {
    // at() throws std::out_of_range if the result has fewer than four columns.
    result.at(0)->addText(key);
    result.at(1)->addNumber(first);
    result.at(2)->addNumber(second);
    result.at(3)->addNumber(bytes);
}

}  // namespace qxreports
