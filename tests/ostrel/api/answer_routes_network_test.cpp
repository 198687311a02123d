// The answer-route table (tests/ostrel/programming/answer_routes.h) over
// medium 5: the network library's connection through the real libNetmoor.so
// to the NK730 module simulator, the device behind it.
#define ANSWER_ROUTES_NETWORK 1
#include "ostrel/programming/answer_routes.h"

namespace ostrel {
namespace {

INSTANTIATE_TEST_SUITE_P(Table, AnswerRoutes,
                         ::testing::Combine(::testing::Values(TRoute::Network),
                                            ::testing::Values(TReader::Boot22, TReader::Language,
                                                              TReader::AudioConsole, TReader::Boot100)),
                         TableName);
INSTANTIATE_TEST_SUITE_P(Table, EraseAnswerRoutes,
                         ::testing::Combine(::testing::Values(TRoute::Network),
                                            ::testing::Values(TReader::Boot22, TReader::Language)),
                         TableName);
INSTANTIATE_TEST_SUITE_P(Table, ReplyKindRoutes,
                         ::testing::Combine(::testing::Values(TRoute::Network), ::testing::Values(TReader::Boot22)),
                         RouteOnly);

}  // namespace
}  // namespace ostrel
