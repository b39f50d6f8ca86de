// The job queue and registry.
#include "job_manager.h"

#include <gtest/gtest.h>
#include <wx/utils.h>

#include <chrono>
#include <set>

#include "job_thread.h"
#include "worker_fixture.h"

namespace {

// Jobs queued within one second once shared an id, and only the last could be
// found again.
TEST(JobManagerTest, JobsQueuedInOneSecondKeepDistinctIds) {
  CJobManager manager;
  CSharedPtr<CJob> jobs[3] = {CSharedPtr<CJob>(new CJob), CSharedPtr<CJob>(new CJob),
                              CSharedPtr<CJob>(new CJob)};
  std::set<int> ids;
  for (auto& job : jobs) {
    const int id = manager.AddJob(job);
    EXPECT_EQ(id, job->m_id);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(manager.GetJobs().size(), 3u);
  for (auto& job : jobs) {
    CSharedPtr<CJob> found;
    ASSERT_TRUE(manager.FindJob(job->m_id, &found));
    EXPECT_EQ(found.Get(), job.Get());
  }
  CSharedPtr<CJob> none;
  EXPECT_FALSE(manager.FindJob(*ids.begin() - 1, &none));
  EXPECT_FALSE(none);

  // The queue hands them out oldest first.
  for (auto& job : jobs) {
    ASSERT_FALSE(manager.IsQueueEmpty());
    EXPECT_EQ(manager.QueueFront().Get(), job.Get());
    manager.PopQueueFront();
  }
  EXPECT_TRUE(manager.IsQueueEmpty());
  EXPECT_FALSE(manager.QueueFront());
}

TEST(JobManagerTest, RequeuedJobIsFoundUnderBothIds) {
  CJobManager manager;
  CSharedPtr<CJob> job(new CJob);
  const int first = manager.AddJob(job);
  const int second = manager.AddJob(job);
  EXPECT_NE(first, second);
  CSharedPtr<CJob> found;
  EXPECT_TRUE(manager.FindJob(first, &found));
  EXPECT_TRUE(manager.FindJob(second, &found));
  EXPECT_EQ(found.Get(), job.Get());
}

// A manager on a system that has no thread left to give.
class RefusingManager : public CJobManager {
 protected:
  wxThreadError CreateWorkerThread(CJobThread&) override { return wxTHREAD_NO_RESOURCE; }
};

// Regression: a job whose thread could not be made stayed queued-looking
// (state 1, result 0) for ever and was never reported.
TEST(JobManagerTest, JobWhoseThreadCannotBeMadeEndsWithALogLine) {
  fixture::WorkerBench bench(
      "function analyze_font_name_ext() end\n"
      "function main(book) book:create_new_ebook() end\n",
      fixture::kSmallDocument);
  RefusingManager refusing;
  bench.job()->ResetForRun();
  refusing.AddJob(bench.job());
  refusing.PopQueueFront();
  EXPECT_FALSE(refusing.StartJob(bench.job()));
  EXPECT_EQ(bench.job()->m_state, JOB_IDLE);
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_SCRIPT_LOAD);
  EXPECT_EQ(bench.job()->m_lua, nullptr);
  EXPECT_FALSE(CJobThread::HasWorker(*bench.job()));
  EXPECT_EQ(bench.Log(),
            "JOB ERROR:the conversion could not be started: the worker thread could not be "
            "created\r\n");
  // Nothing of the failed start stands in the way of the next one.
  bench.Run();
  EXPECT_EQ(bench.job()->m_state, JOB_DONE);
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_DONE);
}

TEST(JobManagerTest, EachRunGetsAFreshScriptState) {
  fixture::WorkerBench bench(
      "function analyze_font_name_ext() end\n"
      "function main(book) book:create_new_ebook() counter = (counter or 0) + 1\n"
      "  book:log(counter) end\n",
      fixture::kSmallDocument);
  bench.Run();
  ASSERT_EQ(bench.job()->m_result, JOB_RESULT_DONE);
  bench.Run();
  ASSERT_EQ(bench.job()->m_result, JOB_RESULT_DONE);
  EXPECT_NE(bench.job()->m_lua, nullptr);
  // The global of the first run is gone: the log of the second run starts
  // over, and holds only that run's line.
  EXPECT_EQ(bench.Log(), "lua:1\r\n");
}

// At the program's end: the queue is dropped and a running worker stopped;
// one whose script sleeps in a call of its own is not waited for longer
// than asked.
TEST(JobManagerTest, StopAllDropsTheQueueAndStopsWorkers) {
  fixture::WorkerBench running(
      "function analyze_font_name_ext() end\n"
      "function main(book) while not book:need_shutdown() do end end\n",
      fixture::kSmallDocument);
  CJobManager& manager = running.manager();
  ASSERT_TRUE(running.Start());
  CSharedPtr<CJob> waiting(new CJob);
  manager.AddJob(waiting);
  EXPECT_TRUE(manager.IsQueued(*waiting));
  EXPECT_FALSE(manager.IsQueued(*running.job()));
  ASSERT_TRUE(manager.StopAll(10000));
  EXPECT_TRUE(manager.IsQueueEmpty());
  EXPECT_FALSE(CJobThread::HasWorker(*running.job()));
  EXPECT_EQ(running.job()->m_result, JOB_RESULT_CANCELLED);

  fixture::WorkerBench sleeping(
      "function analyze_font_name_ext() end\n"
      "function main(book) os.execute('sleep 3') end\n",
      fixture::kSmallDocument);
  ASSERT_TRUE(sleeping.Start());
  while (sleeping.job()->m_state != JOB_SCRIPT_MAIN) wxMilliSleep(10);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sleeping.manager().StopAll(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(CJobThread::WaitForEnd(*sleeping.job(), 10000));
}

}  // namespace
