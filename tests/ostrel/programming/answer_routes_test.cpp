// The answer-route table over the serial, IP and GPRS routes (medium 5 runs
// in the network library's tests, tests/ostrel/api/answer_routes_network_test.cpp).
#include "answer_routes.h"

namespace ostrel {
namespace {

INSTANTIATE_TEST_SUITE_P(Table, AnswerRoutes,
                         ::testing::Combine(::testing::Values(TRoute::Serial, TRoute::IP, TRoute::GPRS),
                                            ::testing::Values(TReader::Boot22, TReader::Language,
                                                              TReader::AudioConsole, TReader::Boot100)),
                         TableName);
INSTANTIATE_TEST_SUITE_P(Table, EraseAnswerRoutes,
                         ::testing::Combine(::testing::Values(TRoute::Serial, TRoute::IP, TRoute::GPRS),
                                            ::testing::Values(TReader::Boot22, TReader::Language)),
                         TableName);
INSTANTIATE_TEST_SUITE_P(Table, ReplyKindRoutes,
                         ::testing::Combine(::testing::Values(TRoute::Serial, TRoute::IP, TRoute::GPRS), ::testing::Values(TReader::Boot22)),
                         RouteOnly);

}  // namespace
}  // namespace ostrel
