#include "qxreportscommon/aggregate_container.h"

#include "qxreportscommon/aggregate_container_directory.h"

AggregateContainer::AggregateContainer(ACE_Thread_Manager* threadManager,
                                       ACE_Message_Queue<ACE_MT_SYNCH>* queue, const char* name)
    : BaseTaskModule(threadManager, queue, name) {
    firstResult = makeColumns(columns_);
    secondResult = makeColumns(columns_);
    currentResult = &firstResult;
}

AggregateContainer::~AggregateContainer() {
    if (listed_)
        AggregateContainerDirectory::instance().remove(this);
}

AggregateResult AggregateContainer::makeColumns(std::vector<std::unique_ptr<OutputColumn>>& owner) {
    AggregateResult result;
    const std::pair<const char*, OutputColumn::Kind> layout[] = {
        {"key", OutputColumn::Kind::Text},
        {"flows", OutputColumn::Kind::Number},
        {"packets", OutputColumn::Kind::Number},
        {"bytes", OutputColumn::Kind::Number},
    };
    for (const auto& [name, kind] : layout) {
        owner.push_back(std::make_unique<OutputColumn>(name, kind));
        result.push_back(owner.back().get());
    }
    return result;
}

int AggregateContainer::init(int argc, char** argv) {
    int result = BaseTaskModule::init(argc, argv);
    if (result != 0)
        return result;
    AggregateContainerDirectory::instance().add(this);
    listed_ = true;
    return 0;
}

int AggregateContainer::fini() {
    if (listed_)
        AggregateContainerDirectory::instance().remove(this);
    listed_ = false;
    return BaseTaskModule::fini();
}

int AggregateContainer::prepare(const ReportRequest& request) {
    std::lock_guard lock(mutex_);
    for (OutputColumn* column : *currentResult)
        column->clear();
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
    result.at(0)->addText(key);
    result.at(1)->addNumber(first);
    result.at(2)->addNumber(second);
    result.at(3)->addNumber(bytes);
}
