#!/usr/bin/env python3
"""Generates the sample squads from their parameter rows.

Reads sample/squads/teams.csv (one row per team: formation, squad size, level, name syllables, seed),
sample/squads/roles.csv (attribute profiles of goalkeepers, defenders, midfielders and attackers) and
sample/db/formations.csv, and writes the player tables of the sample database:

  sample/db/players.csv          physical data, attributes, looks and star abilities
  sample/db/playerwrite.csv      names
  sample/db/playerstats.csv      morale, fatigue, form, cards, appearances and goals
  sample/db/teamplayerlinks.csv  squad membership, line-up slot and jersey number
  sample/db/teamwrite.csv        formation, captain, set-piece takers, mentality and tactics

The output depends only on the inputs (a fixed linear congruential sequence per team), so running it
twice gives the same files. With --check it writes nothing and fails when a file differs from what it
would write.

Usage: make_squads.py [--check] [<sample folder>]
"""
import csv
import io
import os
import sys

import generated_files

BENCH = 7  # substitutes named for a match; the rest of the squad is not in the match squad

# Position codes and the role that plays them.
GROUPS = {0: "gk"}
for code in range(1, 9):
    GROUPS[code] = "def"
for code in range(9, 26):
    GROUPS[code] = "mid"
for code in range(26, 32):
    GROUPS[code] = "att"
LEFT_LANE = {6, 7, 8, 12, 13, 18, 19, 20, 24, 25, 28, 31}
# Where a substitute of each role normally plays.
BENCH_POSITION = {"gk": 0, "def": 5, "mid": 17, "att": 30}
# Substitutes after the second keeper, in this order of roles.
BENCH_ROLES = ["def", "mid", "att", "def", "mid", "att", "mid", "def", "att", "mid", "def", "att"]
# Heights in cm by role: every player lies within 170 .. 195.
HEIGHTS = {"gk": (185, 195), "def": (178, 193), "mid": (170, 186), "att": (172, 191)}
TODAY = 154455  # the game's day number of its fixed current date
# The star-ability bits of a player's "starabilities" column.
STAR_FINISHER, STAR_LONG_SHOT, STAR_HEADER, STAR_PASSER = 1, 2, 4, 8


class Sequence:
    """A 31-bit linear congruential generator: the same seed always gives the same squad."""

    def __init__(self, seed):
        self.state = seed & 0x7FFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state >> 8

    def between(self, low, high):
        return low + self.next() % (high - low + 1)

    def pick(self, items):
        return items[self.next() % len(items)]


def rows_of(path):
    with open(path, newline="") as f:
        lines = [line for line in f if not line.startswith("#")]
    return list(csv.DictReader(lines))


def formations_of(path):
    with open(path, newline="") as f:
        lines = [line for line in f if not line.startswith("#")]
    out = {}
    for row in csv.reader(lines[1:]):
        out[int(row[0])] = [int(v) for v in row[2:13]]
    return out


def clamp(v, low, high):
    return low if v < low else high if v > high else v


def build(sample):
    teams = rows_of(os.path.join(sample, "squads", "teams.csv"))
    roles = rows_of(os.path.join(sample, "squads", "roles.csv"))
    attributes = [r["attribute"] for r in roles]
    profile = {role: {r["attribute"]: int(r[role]) for r in roles} for role in ("gk", "def", "mid", "att")}
    formations = formations_of(os.path.join(sample, "db", "formations.csv"))

    players, names, stats, links, writes = [], [], [], [], []
    for team in teams:
        tid = int(team["teamid"])
        size = int(team["size"])
        if not 18 <= size <= 23:
            raise SystemExit(f"team {tid}: a squad has 18 to 23 players, not {size}")
        formation = formations[int(team["formationid"])]
        if formation[0] != 0:
            raise SystemExit(f"formation {team['formationid']}: the first position must be the goalkeeper")
        rating = int(team["rating"])
        seq = Sequence(int(team["seed"]))
        first, stems, endings = team["first"].split(), team["stems"].split(), team["endings"].split()

        # (slot, preferred position, role, tier) in squad order: the eleven, the bench, the reserves.
        squad = [(code, code, GROUPS[code], 0) for code in formation]
        squad.append((32, 0, "gk", 1))
        for i in range(size - 12):
            if size >= 22 and i == size - 13:
                role = "gk"
            else:
                role = BENCH_ROLES[i % len(BENCH_ROLES)]
            tier = 1 if 1 + i < BENCH else 2
            squad.append((32 if tier == 1 else 33, BENCH_POSITION[role], role, tier))

        used_names = set()
        members = []
        for n, (slot, preferred, role, tier) in enumerate(squad):
            pid = tid * 100 + n + 1
            while True:
                name = (seq.pick(first), seq.pick(stems) + seq.pick(endings))
                if name not in used_names:
                    used_names.add(name)
                    break
            level = rating - 70 + (3, 0, -4)[tier]
            values = {a: clamp(profile[role][a] + level + seq.between(-6, 6), 10, 99) for a in attributes}
            low, high = HEIGHTS[role]
            height = seq.between(low, high)
            weight = height - 108 + seq.between(0, 14)
            left = 1 if preferred in LEFT_LANE or seq.between(0, 4) == 0 else 0
            age = seq.between(19, 34) if role != "gk" else seq.between(21, 36)
            birthdate = TODAY - age * 365 - seq.between(0, 364)
            looks = [seq.between(0, 3), seq.between(0, 1), seq.between(0, 9), seq.between(0, 20),
                     seq.between(0, 5), seq.between(0, 7), seq.between(0, 4), seq.between(0, 2),
                     seq.between(0, 5)]
            players.append([pid, pid, preferred, left, height, weight, birthdate, 0] + looks +
                           [values[a] for a in attributes])
            # Every sample name is recorded for the commentary (originalname 1).
            names.append([pid, name[0], name[1], 1])
            goals = seq.between(0, 30) if role == "att" else seq.between(0, 8) if role == "mid" else seq.between(0, 2)
            stats.append([pid, seq.between(60, 90), 0, seq.between(60, 90), 0, 0, 0,
                          seq.between(5, 80), 0 if role == "gk" else goals])
            members.append({"pid": pid, "slot": slot, "role": role, "tier": tier, "left": left, "height": height,
                            "row": players[-1], **values})

        # Jersey numbers: 1 for the keeper, then the eleven and the bench in order, unique in the team.
        for n, m in enumerate(members):
            links.append([tid, m["pid"], m["slot"], n + 1])

        outfield = [m for m in members if m["tier"] == 0 and m["role"] != "gk"]
        starters = [m for m in members if m["tier"] == 0]

        def best(pool, score):
            return max(pool, key=lambda m: (score(m), -m["pid"]))["pid"]

        captain = best(starters, lambda m: m["leadership"])
        right_footed = [m for m in outfield if not m["left"]] or outfield
        left_footed = [m for m in outfield if m["left"]] or outfield
        left_corner = best(right_footed, lambda m: m["crossing"])  # inswinging from the left
        right_corner = best(left_footed, lambda m: m["crossing"])
        free_kick = best(outfield, lambda m: m["shotpower"] + m["shotaccuracy"] + m["longshotaccuracy"])
        penalty = best(outfield, lambda m: m["shotaccuracy"] + m["playercomposure"])
        # A few stars a team, each where football puts him: the sharpest starting striker finishes, the
        # tallest starting defender and forward win headers, the midfielders with the best long shot and
        # the best passing strike from distance and pass. Stronger squads (rating 80 and more) have a second
        # finisher from the bench, so a substitution can bring one on.
        def role_pool(role, tiers=(0,)):
            return [m for m in members if m["role"] == role and m["tier"] in tiers]

        stars = {}

        def give(pool, score, bit):
            if pool:
                pid = best(pool, score)
                stars[pid] = stars.get(pid, 0) | bit

        give(role_pool("att"), lambda m: m["clinicalfinisher"] + m["shotaccuracy"], STAR_FINISHER)
        if rating >= 80:
            give(role_pool("att", (1,)), lambda m: m["clinicalfinisher"] + m["shotaccuracy"], STAR_FINISHER)
        give(role_pool("def"), lambda m: m["height"] * 2 + m["heading"], STAR_HEADER)
        give(role_pool("att"), lambda m: m["height"] * 2 + m["heading"], STAR_HEADER)
        give(role_pool("mid"), lambda m: m["longshotaccuracy"] + m["shotpower"], STAR_LONG_SHOT)
        give(role_pool("mid"), lambda m: m["passing"] * 2 + m["creativity"], STAR_PASSER)
        for m in members:
            m["row"].append(stars.get(m["pid"], 0))

        mentality = int(team["mentality"])
        writes.append([tid, captain, left_corner, right_corner, free_kick, penalty, int(team["formationid"]),
                       mentality, 1, 2, 3, 4, 1, 2])

    look_columns = ["shoecolor", "sleevelength", "facetypeid", "hairtypeid", "lowmedhairtypeid", "haircolorid",
                    "facialhairstyleid", "bodysizecode", "celebration"]
    look_ranges = ["0:3", "0:1", "0:9", "0:20", "0:5", "0:7", "0:4", "0:2", "0:5"]
    player_header = (["playerid:int", "assetid:packed:0:999999", "preferredposition1:packed:0:31",
                      "preferredfoot:packed:0:1", "height:packed:150:210", "weight:packed:50:120",
                      "birthdate:packed:140000:160000", "reincarnationoffset:packed:0:0"] +
                     [f"{c}:packed:{r}" for c, r in zip(look_columns, look_ranges)] +
                     [f"{a}:packed:0:127" for a in attributes] + ["starabilities:packed:0:15"])
    files = {
        "players.csv": [player_header] + players,
        "playerwrite.csv": [["playerid:int", "firstname:text", "surname:text", "originalname:packed:0:1"]] + names,
        "playerstats.csv": [["playerid:int", "morale:packed:0:100", "fatigue:packed:0:100", "form:packed:0:100",
                             "injurydaysout:packed:0:999", "redcards:packed:0:99", "yellowcards:packed:0:99",
                             "appearances:packed:0:999", "goals:packed:0:999"]] + stats,
        "teamplayerlinks.csv": [["teamid:int", "playerid:int", "position:packed:0:63",
                                 "jerseynumber:packed:0:99"]] + links,
        "teamwrite.csv": [["teamid:int", "captain:packed:0:999999", "leftcornerkicktakerid:packed:0:999999",
                           "rightcornerkicktakerid:packed:0:999999", "kicktakerid:packed:0:999999",
                           "penaltytakerid:packed:0:999999", "formationid:packed:0:99",
                           "teammentality:packed:0:9", "attacktactic1:packed:0:99", "attacktactic2:packed:0:99",
                           "attacktactic3:packed:0:99", "attacktactic4:packed:0:99",
                           "defensetactic1:packed:0:99", "defensetactic2:packed:0:99"]] + writes,
    }
    out = {}
    for name, table in files.items():
        # The column line comes first: the sample builder reads it before any comment.
        text = io.StringIO()
        writer = csv.writer(text, lineterminator="\n")
        writer.writerow(table[0])
        text.write("# Generated by tools/scripts/make_squads.py from sample/squads/: edit those, not this.\n")
        writer.writerows(table[1:])
        out[name] = text.getvalue()
    return out


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    sample = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sample")
    files = {os.path.join(sample, "db", name): text for name, text in build(sample).items()}
    stale = generated_files.update(files, check)
    if stale:
        print("make_squads: out of date (run tools/scripts/make_squads.py): " + ", ".join(os.path.basename(p) for p in stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
