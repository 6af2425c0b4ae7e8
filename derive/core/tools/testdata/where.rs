// Items whose where clauses hold brace groups: each ends where rustc ends it.
pub trait Tr<const N: usize> {}
macro_rules! m { () => { u8 } }

#[derive(Debug, morvane::Error)]
#[error("braced const")]
pub struct A<T>(T)
where
    T: Tr<{ 1 + 1 }>;

#[derive(Debug, morvane::Error)]
#[error("macro type")]
pub struct B<T>
where
    Vec<m!{}>: Clone,
{
    t: T,
}

#[derive(Debug, morvane::Error)]
#[error("after")]
pub struct C;
