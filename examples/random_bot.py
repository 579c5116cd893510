#!/usr/bin/env python3
"""A bot that plays a random legal turn: a starting point for writing your own.

    python3 random_bot.py [-r SEED] PLACEHOLDER RECORD [GAMESTATE]

It reads the game record (setup lines, move lines, and last a bare label such as 1w or 5b),
replays it, and prints one line: sixteen setup words when the label is 1w or 1b, otherwise the
words of a turn (step words such as Ed2n, each followed by the capture words such as rc3x it
causes). The game-state file (tcmove=N) is not read: the bot answers well within any limit.
"""
import random
import sys

# A board is a dict from square name to piece letter, such as {"c3": "r", "d2": "E"}.

STRENGTH = "RCDHME"  # weakest to strongest
DIRECTIONS = {"n": (0, 1), "s": (0, -1), "e": (1, 0), "w": (-1, 0)}  # (file, rank) change
OPPOSITE = {"n": "s", "s": "n", "e": "w", "w": "e"}
TRAPS = {"c3", "f3", "c6", "f6"}


def side_of(piece):
    return "w" if piece.isupper() else "b"


def stronger(a, b):
    return STRENGTH.index(a.upper()) > STRENGTH.index(b.upper())


def neighbour(square, direction):
    """The square one step away in direction n, s, e or w, or None off the board."""
    df, dr = DIRECTIONS[direction]
    f, r = ord(square[0]) + df, int(square[1]) + dr
    return chr(f) + str(r) if "a" <= chr(f) <= "h" and 1 <= r <= 8 else None


def neighbours(square):
    return [n for n in (neighbour(square, d) for d in DIRECTIONS) if n]


def frozen(board, square):
    """Next to a stronger enemy piece and with no friendly piece beside it."""
    piece = board[square]
    around = [board[n] for n in neighbours(square) if n in board]
    if any(side_of(p) == side_of(piece) for p in around):
        return False
    return any(stronger(p, piece) for p in around)


def step(board, square, direction):
    """One step: the board after it and its words (the step word, then the capture words)."""
    piece, to = board[square], neighbour(square, direction)
    after = dict(board)
    del after[square]
    after[to] = piece
    words = [piece + square + direction]
    # Every piece on a trap without a friendly piece beside it is lost, whichever side it is on.
    for trap in sorted(TRAPS & after.keys()):
        colour = side_of(after[trap])
        if not any(n in after and side_of(after[n]) == colour for n in neighbours(trap)):
            words.append(after.pop(trap) + trap + "x")
    return after, words


def units(board, side, steps_left):
    """Every single step, push and pull of side that fits: (words, board after, steps used)."""
    for square, piece in board.items():
        if side_of(piece) != side or frozen(board, square):
            continue
        for d in DIRECTIONS:
            to = neighbour(square, d)
            backwards = (piece, d) in (("R", "s"), ("r", "n"))  # toward its own home rank
            if to and to not in board and not backwards:
                after, words = step(board, square, d)
                yield words, after, 1
        if steps_left < 2:
            continue
        for towards in DIRECTIONS:  # a weaker enemy piece beside ours
            enemy_square = neighbour(square, towards)
            enemy = board.get(enemy_square)
            if enemy is None or side_of(enemy) == side or not stronger(piece, enemy):
                continue
            for d in DIRECTIONS:
                # Push: the enemy piece steps away in any direction, then ours takes its square.
                to = neighbour(enemy_square, d)
                if to and to not in board:
                    middle, first = step(board, enemy_square, d)
                    after, second = step(middle, square, towards)
                    yield first + second, after, 2
                # Pull: ours steps away, then the enemy piece takes its square.
                to = neighbour(square, d)
                if to and to not in board:
                    middle, first = step(board, square, d)
                    after, second = step(middle, enemy_square, OPPOSITE[towards])
                    yield first + second, after, 2


def key(board, side_to_move):
    return frozenset(board.items()), side_to_move


def random_turn(board, side, start, history, steps_left=4, seen=None):
    """The words of a random legal turn, or None when there is none.

    A depth-first search in random order. A turn must change the position and must not make a
    position occur for the third time with the other side to move. Boards already searched with
    the same steps left are skipped, so the search ends even when no turn is legal.
    """
    seen = set() if seen is None else seen
    other = "b" if side == "w" else "w"
    options = list(units(board, side, steps_left))
    random.shuffle(options)
    for words, after, used in options:
        if (key(after, side), steps_left - used) in seen:
            continue
        seen.add((key(after, side), steps_left - used))
        legal_end = after != start and history.count(key(after, other)) < 2
        can_go_on = steps_left > used
        if legal_end and (not can_go_on or random.random() < 0.3):
            return words
        if can_go_on:
            rest = random_turn(after, side, start, history, steps_left - used, seen)
            if rest is not None:
                return words + rest
        if legal_end:
            return words
    return None


def random_setup(side):
    pieces = list("RRRRRRRRCCDDHHME")
    random.shuffle(pieces)
    ranks = "12" if side == "w" else "87"
    squares = [f + r for r in ranks for f in "abcdefgh"]
    return [(p if side == "w" else p.lower()) + s for p, s in zip(pieces, squares)]


def main(args):
    if args[:1] == ["-r"]:
        random.seed(int(args[1]))
        args = args[2:]
    with open(args[1]) as f:
        lines = [line.split() for line in f if line.split()]

    # 1. Replay the record: setup words place pieces, step words move them, capture words remove
    #    them. After the setups and after each move, note the position and the side to move.
    board, history = {}, []
    for label, *words in lines[:-1]:
        for w in words:
            if label in ("1w", "1b"):
                board[w[1:3]] = w[0]
            elif w[3] == "x":
                del board[w[1:3]]
            else:
                board[neighbour(w[1:3], w[3])] = board.pop(w[1:3])
        if label == "1b":
            history.append(key(board, "w"))
        elif label not in ("1w", "1b"):
            history.append(key(board, "b" if label.endswith("w") else "w"))

    # 2. Answer the request on the last line.
    label = lines[-1][0]
    side = label[-1]
    if label in ("1w", "1b"):
        print(" ".join(random_setup(side)))
    else:
        words = random_turn(board, side, board, history)
        print(" ".join(words or []))  # an empty line: no legal turn


if __name__ == "__main__":
    main(sys.argv[1:])
