#pragma once

// A linear undo history of whole values: recordings are appended after the current position (the states
// that could have been redone are dropped first), undo and redo walk the position, and at most `limit`
// states are kept (the oldest goes). A position, not an iterator, marks the current state: appending to a
// deque invalidates its iterators.

#include <cstddef>
#include <deque>

template <class State> class StateHistory {
public:
    explicit StateHistory(std::size_t limit) : limit(limit) {}

    void clear() {
        states.clear();
        current = 0;
    }

    void record(const State& state) {
        if (!states.empty()) {
            states.erase(states.begin() + static_cast<std::ptrdiff_t>(current) + 1, states.end());
        }
        states.push_back(state);
        if (states.size() > limit) {
            states.pop_front();
        }
        current = states.size() - 1;
    }

    // Puts `state` in the place of the current one (the states that could have been redone are dropped first,
    // as by a recording); a recording when the history is empty.
    void amend(const State& state) {
        if (states.empty()) {
            record(state);
            return;
        }
        states.erase(states.begin() + static_cast<std::ptrdiff_t>(current) + 1, states.end());
        states[current] = state;
    }

    // The state one step back (or forward), left where it is: a caller may look at it before it moves there.
    // Null at either end; valid until the next recording.
    const State* previous() const { return states.empty() || current == 0 ? nullptr : &states[current - 1]; }
    const State* next() const { return states.empty() || current + 1 >= states.size() ? nullptr : &states[current + 1]; }

    // The state one step back (or forward), which becomes the current one; null at either end.
    const State* undo() {
        const State* state = previous();
        if (state) {
            --current;
        }
        return state;
    }
    const State* redo() {
        const State* state = next();
        if (state) {
            ++current;
        }
        return state;
    }

    // Applies `change` to every recorded state (a rename that all of them must follow).
    template <class Change> void forEach(Change change) {
        for (State& state : states) {
            change(state);
        }
    }

    std::size_t size() const { return states.size(); }
    bool empty() const { return states.empty(); }
    // Meaningful only while the history is not empty.
    std::size_t position() const { return current; }
    const State& at(std::size_t i) const { return states.at(i); }

private:
    std::size_t limit;
    std::deque<State> states;
    std::size_t current = 0;
};
