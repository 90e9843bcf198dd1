// The tests' own model of the matrix's generator, written once: the tests' table of seeds and
// values (tests/generator.json, written by generator_table.cpp), the fake run's expected printout
// and the seed search all draw from it, never from the program's generator.
#pragma once

#include <cstdint>

struct GeneratorModel {
    // A state step is State * Multiplier + 1, modulo 2^32; a draw below Range steps the state,
    // then takes the top 32 bits of Range * State.
    static constexpr std::uint32_t Multiplier = 134775813u;

    std::uint32_t State = 0; // the seed, before the first draw

    std::uint32_t Draw(std::uint32_t Range) {
        State = State * Multiplier + 1u;
        return ValueOf(State, Range);
    }

    // The value that a draw leaving the generator in State gives.
    static std::uint32_t ValueOf(std::uint32_t State, std::uint32_t Range) {
        return static_cast<std::uint32_t>((std::uint64_t{Range} * State) >> 32);
    }

    // The state before the step that led to State.
    static constexpr std::uint32_t Before(std::uint32_t State) { return (State - 1u) * Inverse(); }

    // Multiplier's inverse modulo 2^32, by Newton's steps (each doubles the bits that are right).
    static constexpr std::uint32_t Inverse() {
        std::uint32_t X = Multiplier;
        for (int Step = 0; Step < 5; ++Step) X *= 2u - Multiplier * X;
        return X;
    }
};

static_assert(GeneratorModel::Multiplier * GeneratorModel::Inverse() == 1u, "an inverse");
