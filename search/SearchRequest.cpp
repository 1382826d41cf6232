#include "SearchRequest.h"

namespace quarrow {

SearchRequest::SearchRequest(FolderEnumeration& fs, ResultsList& results, ProgressLine& progress,
                             RecursionOption& recursion, EventPump& pump)
    : fs_(fs), results_(results), progress_(progress), recursion_(recursion), pump_(pump) {}

void SearchRequest::Run(const SearchFields&) {}
void SearchRequest::KeyDown(int) {}
void SearchRequest::StopAll() {}

}  // namespace quarrow
