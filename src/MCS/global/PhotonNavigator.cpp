#include "MCS/global/PhotonNavigator.h"

#include "MCS/geometry/Vrml.h"
#include "MCS/global/global.h"
#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/ThreadExceptionHolder.h"

#include <algorithm>
#include <stdexcept>

namespace {

const glm::vec3 kYellow(1.0f, 1.0f, 0.0f);
const glm::vec3 kCyan(0.0f, 1.0f, 1.0f);
const glm::vec3 kWhite(1.0f, 1.0f, 1.0f);
const glm::vec3 kBlue(0.0f, 0.0f, 1.0f);
const glm::vec3 kGreen(0.0f, 1.0f, 0.0f);

// Draws every step that moved the photon: a yellow point where it entered a detector, the segment coloured
// by the energy before the step, and a point coloured by what ended the step.
class TrackDrawer {
public:
    explicit TrackDrawer(const TrackSinks& sinks) : sinks_(sinks) {}

    void operator()(const NavigatorStep& step) const {
        if (step.outcome == StepOutcome::None) {
            return;
        }
        const Particle* photon = current;
        if (step.outcome == StepOutcome::Boundary && photon->status == PARTICLE_DETECTED) {
            point(step.to, kYellow);
        }
        segment(step.from, step.to, jetColour(step.energy_before, 0.0f, 0.1f));
        glm::vec3 colour = kGreen;
        if (step.outcome == StepOutcome::Boundary) {
            colour = photon->volume_id < 0 ? kWhite : kCyan;
        } else if (step.outcome == StepOutcome::Photoelectric) {
            colour = kBlue;
        }
        point(step.to, colour);
    }

    const Particle* current = nullptr; // the photon being navigated, after the step

private:
    void point(glm::vec3 position, glm::vec3 colour) const {
        if (sinks_.track_file != nullptr && *sinks_.track_file != nullptr) {
            VRML::drawPoint(sinks_.track_file, position, colour);
        }
        if (sinks_.draw_points) {
            sinks_.draw_point(position, colour);
        }
    }
    void segment(glm::vec3 from, glm::vec3 to, glm::vec3 colour) const {
        if (sinks_.track_file != nullptr && *sinks_.track_file != nullptr) {
            VRML::drawSegment(sinks_.track_file, from, to, colour, colour);
        }
        if (sinks_.draw_segments) {
            sinks_.draw_segment(from, to, colour);
        }
    }

    const TrackSinks& sinks_;
};

} // namespace

NavigatorResult cpuPhotonNavigator(Particle* photons, KissState* states, unsigned count, const NavigatorScene& scene,
                                   int nbThreads, const TrackSinks& sinks, const PassControl& control) {
    const bool drawing = sinks.any();
    unsigned inFlight = 0;
    bool stopped = false;
    PassProgress progress(control, count);
    ThreadExceptionHolder failure;
    // Blocks of photons handed out as threads become free: a thread that the machine's other work slows down
    // takes fewer blocks rather than holding the others up at the end of the pass. Each photon has its own
    // generator state, so the photons do not depend on which thread takes which block.
    const long blocks = static_cast<long>((static_cast<std::uint64_t>(count) + navigatorCheckInterval - 1) /
                                          navigatorCheckInterval);
#pragma omp parallel num_threads(std::max(nbThreads, 1)) reduction(+ : inFlight) reduction(|| : stopped)
    {
        TrackDrawer drawer(sinks);
        IgnoreSteps none;
#pragma omp for schedule(dynamic, 1)
        for (long block = 0; block < blocks; ++block) {
            if (failure.hasException()) {
                continue;
            }
            if (control.cancelled()) {
                stopped = true;
                continue;
            }
            try {
                const unsigned first = static_cast<unsigned>(block) * navigatorCheckInterval;
                const unsigned last = first + std::min(navigatorCheckInterval, count - first);
                for (unsigned i = first; i < last; ++i) {
                    drawer.current = &photons[i];
                    const bool stillInFlight = drawing ? navigatePhoton(photons[i], states[i], scene, drawer)
                                                       : navigatePhoton(photons[i], states[i], scene, none);
                    inFlight += stillInFlight ? 1u : 0u;
                }
                progress.add(last - first);
            } catch (...) {
                failure.captureException();
            }
        }
    }
    failure.rethrow();
    if (!stopped) {
        warnPhotonsAtStepLimit(inFlight, scene.params.max_steps);
    }
    return NavigatorResult{inFlight, stopped};
}

void PassProgress::add(std::uint64_t photons) {
    const std::uint64_t done = done_.fetch_add(photons, std::memory_order_acq_rel) + photons;
    if (!control_.progress || total_ == 0 || hundredths(done) == hundredths(done - photons)) {
        return;
    }
    // These photons passed a hundredth (the pass's last ones pass the total's): a report is owed. A thread
    // that finds reports owed already leaves its own to the one reporting, which looks again before it stops.
    if (asked_.fetch_add(1, std::memory_order_acq_rel) != 0) {
        return;
    }
    std::uint64_t serving = 1;
    for (;;) {
        // Read after the requests being served were seen: it holds the photons of each of them, so one report
        // of the count now serves them all.
        const std::uint64_t now = done_.load(std::memory_order_acquire);
        if (hundredths(now) > reportedHundredths_) {
            reportedHundredths_ = hundredths(now);
            control_.progress(now, total_);
        }
        // A sink that throws ends the pass (the navigators raise it), so nothing is owed after it.
        const std::uint64_t left = asked_.fetch_sub(serving, std::memory_order_acq_rel) - serving;
        if (left == 0) {
            return;
        }
        serving = left;
    }
}

void warnPhotonsAtStepLimit(unsigned count, int maxSteps) {
    if (count > 0) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Simulation reach max number of steps for " << count << " particles (" << maxSteps
            << " steps): they are neither detected nor stopped and do not reach the images";
    }
}

#if !defined(QUILLON_WITH_CUDA)
NavigatorResult gpuPhotonNavigator(Particle*, KissState*, unsigned, BaseObject**, int*, const MaterialsTable&,
                                   const PhotonCrossSectionTable&, const GlobalSimulationParameters&, unsigned,
                                   const PassControl&) {
    THROW_WITH_STACKTRACE(std::runtime_error, "No GPU navigator: " + gpuUnavailableReason());
}
#endif
