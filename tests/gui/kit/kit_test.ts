<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>TextEditor</name>
    <message>
        <source>TextEditor</source>
        <translation>Éditeur de texte</translation>
    </message>
</context>
</TS>
