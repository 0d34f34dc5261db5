#!/usr/bin/env python3
"""A second protobuf reader for the plug-in's stored messages.

make <generated> <work>: fills one instance of every message of every unit
with values in all fields, writes <work>/<type>.py.bin and prints one line
per message: the type name and its top-level field numbers.
check <generated> <work>: parses <work>/<type>.cc.bin (the plug-in's bytes)
for every message, compares it with the instance made above and its bytes
with <type>.py.bin. Prints one line per difference; exit status 1 when any.
"""
import glob
import os
import sys


def units(generated):
    sys.path.insert(0, generated)
    import importlib
    found = []
    for path in sorted(glob.glob(os.path.join(generated, "plugins/video/feeds/messages/*_pb2.py"))):
        name = os.path.relpath(path, generated)[:-3].replace(os.sep, ".")
        found.append(importlib.import_module(name))
    return found


def classes(modules):
    from google.protobuf import symbol_database
    db = symbol_database.Default()
    out = []
    for module in modules:
        for descriptor in module.DESCRIPTOR.message_types_by_name.values():
            out.append(db.GetPrototype(descriptor))
    return out


def fill(message, depth=0):
    from google.protobuf.descriptor import FieldDescriptor as F
    for field in message.DESCRIPTOR.fields:
        count = 2 if field.label == F.LABEL_REPEATED else 1
        for i in range(count):
            if field.type == F.TYPE_MESSAGE:
                if depth >= 5:
                    break
                target = getattr(message, field.name).add() if count == 2 else getattr(message, field.name)
                fill(target, depth + 1)
                if count == 1:
                    target.SetInParent()
                continue
            if field.type == F.TYPE_BOOL:
                value = True
            elif field.type == F.TYPE_ENUM:
                value = field.enum_type.values[-1].number
            elif field.type == F.TYPE_DOUBLE:
                value = field.number + 0.25
            elif field.type == F.TYPE_STRING:
                value = "s%d.%d \u00e9" % (field.number, i)
            elif field.type == F.TYPE_INT32:
                value = -field.number if i else field.number * 1000
            else:
                value = field.number * 10**12 + i
            if count == 2:
                getattr(message, field.name).append(value)
            else:
                setattr(message, field.name, value)


def main():
    mode, generated, work = sys.argv[1:4]
    made = {}
    for cls in classes(units(generated)):
        instance = cls()
        fill(instance)
        made[cls.DESCRIPTOR.full_name] = instance
    if mode == "make":
        for name, instance in made.items():
            with open(os.path.join(work, name + ".py.bin"), "wb") as f:
                f.write(instance.SerializeToString())
            numbers = sorted(field.number for field in instance.DESCRIPTOR.fields)
            print(name, " ".join(str(n) for n in numbers))
        return 0
    failures = 0
    for name, instance in made.items():
        with open(os.path.join(work, name + ".cc.bin"), "rb") as f:
            ours = f.read()
        parsed = type(instance)()
        parsed.ParseFromString(ours)
        if parsed != instance:
            print("content differs:", name)
            failures += 1
        with open(os.path.join(work, name + ".py.bin"), "rb") as f:
            if f.read() != ours:
                print("bytes differ:", name)
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
